#pragma once
#include <QByteArray>
#include <QList>

// The simulators' ids scripts/simulated-setup.sh prints ("TAV_SIM_PIDS=1234\ 1235",
// quoted for the shell): the one place a test learns them; nothing is read back
// from the data folder.
inline QList<qint64> SimulatorPidsPrinted(const QByteArray& scriptOutput) {
    QList<qint64> pids;
    for (const QByteArray& line : scriptOutput.split('\n'))
        if (line.startsWith("TAV_SIM_PIDS="))
            for (const QByteArray& word : line.mid(13).replace('\\', "").replace('\'', "").split(' '))
                if (word.trimmed().toLongLong() > 0)
                    pids << word.trimmed().toLongLong();
    return pids;
}
