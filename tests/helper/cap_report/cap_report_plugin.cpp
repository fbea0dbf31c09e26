// SPDX-License-Identifier: GPL-3.0-or-later
// A generic Qt plugin of the kind anyone can make the trainer load, through
// QT_PLUGIN_PATH and QT_QPA_GENERIC_PLUGINS: it writes the rights of the
// process it runs in to the file TARVOLIN_CAP_REPORT names.

#include <QFile>
#include <QGenericPlugin>
#include <QObject>

#include <cstdlib>

class CapReportPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "cap_report.json")

public:
    QObject* create(const QString& /*key*/, const QString& /*parameters*/) override
    {
        QFile status("/proc/self/status");
        QFile report(QString::fromLocal8Bit(std::getenv("TARVOLIN_CAP_REPORT")));
        if (status.open(QIODevice::ReadOnly) && report.open(QIODevice::WriteOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("Cap")) {
                    report.write(line + '\n');
                }
            }
        }
        return nullptr;
    }
};

#include "cap_report_plugin.moc"
