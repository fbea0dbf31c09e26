# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Where the trainer's twelve entry buttons lie in its window, as the window
# description (ui/window_description.cpp) places them: the three lock buttons
# at x 280, 56 wide, then the nine kill buttons at x 272, 64 wide; rows 48
# apart from y 8, each 24 high. Sourced, never run:
#
#   entry_button_middle row
#       Prints "x y", the middle of row's button (0 to 11) in the window.
#   click_entry_buttons window
#       Clicks all twelve with xdotool, in order, then moves the pointer away
#       so that no button is left hovered.

entry_button_middle() {
  local row=$1
  if [ "$row" -lt 3 ]; then
    echo "$((280 + 56 / 2)) $((8 + 48 * row + 24 / 2))"
  else
    echo "$((272 + 64 / 2)) $((8 + 48 * row + 24 / 2))"
  fi
}

click_entry_buttons() {
  local window=$1 row x y
  for row in $(seq 0 11); do
    read -r x y <<<"$(entry_button_middle "$row")"
    xdotool mousemove --window "$window" "$x" "$y" click 1
  done
  xdotool mousemove 0 0
}
