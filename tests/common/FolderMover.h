#pragma once
#include "TwoAccounts.h"

#include <QString>
#include <sys/types.h>

// B's own folder in the shared data folder, moved by B out to a folder of B's
// outside the data folder and back, again and again, in a process of its own:
// what A does in it meanwhile must be decided as in the data folder, wherever the
// folder stands by the time A looks. Needs the accounts of a TwoAccounts.
class FolderMover {
public:
    // Makes the folder name (in the data folder, B's, 2775) and B's folder outside.
    FolderMover(const TwoAccounts& accounts, const QString& name);
    ~FolderMover();
    FolderMover(const FolderMover&) = delete;
    FolderMover& operator=(const FolderMover&) = delete;

    // The folder in the data folder, and where B moves it to.
    QString inside() const { return inside_; }
    QString outside() const { return outside_; }

    // Starts the moving (before any other thread of the test: it forks); ended by
    // stop(), or when a minute passed.
    void start();
    // How many times B moved the folder out and back (-1: B could not start).
    long stop();

private:
    const TwoAccounts& acc_;
    QString inside_, outside_, stopFile_;
    pid_t mover_ = -1;
    int report_ = -1;
};
