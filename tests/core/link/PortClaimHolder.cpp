#include <cstdio>

#include <QCoreApplication>

#include "link/PortClaim.h"

// A claim held by another process, for PortClaimTest: port_claim_holder PORT ROLE PROGRAM claims
// PORT as ROLE ("station-window", ...) of PROGRAM, says "held" and keeps the claim until it is
// killed (which leaves its lock behind, as a crash does).
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fputs("usage: port_claim_holder PORT ROLE PROGRAM\n", stderr);
        return 2;
    }
    PortClaim claim;
    const PortClaim::Holder holder = PortClaim::ourselves(
        PortClaim::roleNamed(QString::fromLocal8Bit(argv[2])), QString::fromLocal8Bit(argv[3]));
    if (!claim.take(QString::fromLocal8Bit(argv[1]), holder)) {
        std::fprintf(stderr, "%s\n", qPrintable(claim.error()));
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    return app.exec();
}
