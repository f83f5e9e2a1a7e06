// The suite's time scale as it is now, for the tests' scripts: one rule for C++ and Python alike (support/TimeScale.h).

#include "support/TimeScale.h"

#include <cstdio>

int main()
{
    std::printf("%.2f\n", vesper::test::timeScale());
    return 0;
}
