/* For reference in bench/run.sh: a program that only exits, built like the floor with
 * `gcc -O2 -static`. Its time is that of starting and ending a static process on this machine,
 * below which no program can go; its peak memory is that of the smallest such process. */
int main(void)
{
    return 0;
}
