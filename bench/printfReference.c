/* What a user would write instead of quorvet's report code: the same
 * chamber-pressure iteration in C with the library's pow and sqrt, each row
 * printed with fprintf through a 1024-byte stdio buffer.
 *
 * printfReference REPORT THRUST AMBIENT AREARATIO GAMMA DIAMETER ROWS
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 8) {
        fprintf(stderr, "usage: %s REPORT THRUST AMBIENT AREARATIO GAMMA DIAMETER ROWS\n", argv[0]);
        return 2;
    }
    const double thrust = atof(argv[2]);
    const double ambient = atof(argv[3]);
    const double areaRatio = atof(argv[4]);
    const double gamma = atof(argv[5]);
    const double diameter = atof(argv[6]);
    const long rows = atol(argv[7]);

    /* The exit Mach number by Newton-Raphson on the area-Mach relation. */
    const double a = (gamma - 1.0) / 2.0;
    const double b = (gamma + 1.0) / (2.0 - gamma * 2.0);
    const double c = pow((gamma + 1.0) / 2.0, b);
    double exitMach = 1.2;
    for (int k = 1; k <= 500; ++k) {
        const double u = exitMach * exitMach * a + 1.0;
        const double e = pow(u, b) * exitMach;
        const double slope = -((pow(u, b) + pow(u, b - 1.0) * exitMach * b * a * 2.0 * exitMach) * c / (e * e));
        const double step = -((c / e - areaRatio) / slope);
        exitMach = step + exitMach < 0.0 ? 0.01 : step + exitMach;
        if (fabs(step) < 1.0E-14) break;
    }

    FILE* report = fopen(argv[1], "wb");
    if (report == NULL) {
        perror(argv[1]);
        return 1;
    }
    static char buffer[1024];
    setvbuf(report, buffer, _IOFBF, sizeof buffer);

    const double throatArea = pow(diameter, 2.0) * acos(-1.0) / 4.0;
    const double machTerm = pow(exitMach, 2.0) * (gamma - 1.0) / 2.0 + 1.0;
    const double gammaFactor = pow(gamma, 2.0) * 2.0 / (gamma - 1.0);
    const double chokeFactor = pow(2.0 / (gamma + 1.0), (gamma + 1.0) / (gamma - 1.0));
    double chamberPressure = 1.0E7;
    for (long i = 1; i <= rows; ++i) {
        const double previous = chamberPressure;
        const double exitPressure = pow(machTerm, gamma / (1.0 - gamma)) * chamberPressure;
        const double pressureTerm = (exitPressure - ambient) * areaRatio / chamberPressure;
        const double expansion = pow(exitPressure / chamberPressure, (gamma - 1.0) / gamma);
        const double thrustCoefficient = sqrt((1.0 - expansion) * chokeFactor * gammaFactor) + pressureTerm;
        chamberPressure = thrust / (thrustCoefficient * throatArea);
        fprintf(report, "%8d%20.9E%20.9E%20.9E%20.9E\r\n", (int)i, exitPressure, thrustCoefficient,
                chamberPressure, fabs(chamberPressure - previous));
    }
    if (fclose(report) != 0) {
        perror(argv[1]);
        return 1;
    }
    return 0;
}
