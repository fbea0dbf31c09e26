// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The helper's one capability: kept in the permitted set, effective only
// inside the scope that opens a target.

namespace tarvolin::helper {

// Drops every capability but the helper's own from the permitted set and sets
// the effective set to it (`effective`) or to none.
bool holdCapabilities(bool effective);

// The capability effective for one scope, dropped again at its end.
class RaisedCapability {
public:
    RaisedCapability() { holdCapabilities(true); }
    ~RaisedCapability() { holdCapabilities(false); }
    RaisedCapability(const RaisedCapability&) = delete;
    RaisedCapability& operator=(const RaisedCapability&) = delete;
};

} // namespace tarvolin::helper
