/* For comparison: reading one number the way the C library does it. */
#include <stdio.h>

int main(void)
{
    int n = 0;
    if (scanf("%d", &n) == 1 && n == 7)
        fputs("Richtig\n", stdout);
    else
        fputs("Falsch\n", stdout);
    return 0;
}
