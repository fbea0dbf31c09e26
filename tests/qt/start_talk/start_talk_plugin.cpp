// SPDX-License-Identifier: GPL-3.0-or-later
// A generic Qt plugin that speaks while the QApplication is being made, the
// two ways a library there can: through Qt's logging and straight to standard
// error. Loaded through QT_PLUGIN_PATH and QT_QPA_GENERIC_PLUGINS.

#include <QGenericPlugin>
#include <QObject>
#include <QtGlobal>

#include <unistd.h>

#include <string_view>

class StartTalkPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "start_talk.json")

public:
    QObject* create(const QString& /*key*/, const QString& /*parameters*/) override
    {
        qWarning("start talk: through Qt");
        constexpr std::string_view straight = "start talk: straight to standard error\n";
        static_cast<void>(::write(STDERR_FILENO, straight.data(), straight.size()));
        return nullptr;
    }
};

#include "start_talk_plugin.moc"
