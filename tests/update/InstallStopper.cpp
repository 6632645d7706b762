// Installs a work folder over a program folder and ends the process, as a
// power cut would, after the given number of changes to the program
// folder. Given a version, the install records it once committed: that
// counts as one more change, and the process ends before it is saved.
// Exit 3: stopped there; 0: the install ended first.
#include "update/UpdateFiles.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: install_stopper WORK/ PROGRAM/ CHANGES [VERSION]\n");
        return 2;
    }
    update::FileInstaller installer(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    const int stopAt = std::atoi(argv[3]);
    int changes = 0;
    const auto change = [&] {
        if (++changes == stopAt) ::_exit(3);
    };
    installer.SetChangeHook(change);
    if (argc == 5) installer.SetVersion(QString::fromLocal8Bit(argv[4]), [&](const QString&) { change(); });
    try {
        installer.Install(QString::fromLocal8Bit(argv[1]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
