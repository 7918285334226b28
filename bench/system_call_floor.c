/* The floor for bench/run.sh: the system work of one logo2dat run and nothing else, built with
 * `gcc -O2 -static`. It makes the same system calls the tool makes: open logo.txt, read it in
 * 64 KiB blocks until ten lines are in, one write of the ten reports to standard output, then
 * the directory opened and a new temporary file beside logo.dat: open, one write of 2840 bytes
 * (the size of ten lines of forty ordinary cells), fsync, close, rename over logo.dat, and an
 * fsync of the directory, which puts the rename on the disk. It does not encode cells (every
 * line is "db " and filler) and knows no CR or Ctrl-Z rules: its time is what no implementation
 * of the job can go below, not a result. */
#define _POSIX_C_SOURCE 200809L

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

enum { kRowCount = 10, kBlockSize = 1 << 16, kLineSize = 284 };

static int fail(const char* what)
{
    perror(what);
    return 1;
}

/* Counts the lengths of the first ten lines of fd; returns -1 on a read error. */
static int read_lines(int fd, unsigned long long lengths[kRowCount])
{
    static char block[kBlockSize];
    int row = 0;
    while (row < kRowCount) {
        const ssize_t count = read(fd, block, sizeof block);
        if (count < 0) {
            return -1;
        }
        if (count == 0) {
            break;
        }
        const char* next = block;
        const char* const end = block + count;
        while (row < kRowCount && next < end) {
            const char* const lf = memchr(next, '\n', (size_t)(end - next));
            if (lf == NULL) {
                lengths[row] += (unsigned long long)(end - next);
                break;
            }
            lengths[row] += (unsigned long long)(lf - next);
            ++row;
            next = lf + 1;
        }
    }
    return 0;
}

int main(void)
{
    unsigned long long lengths[kRowCount] = {0};
    const int picture = open("logo.txt", O_RDONLY | O_CLOEXEC);
    if (picture < 0) {
        return fail("logo.txt");
    }
    if (read_lines(picture, lengths) != 0) {
        return fail("logo.txt");
    }
    if (close(picture) != 0) {
        return fail("logo.txt");
    }

    char reports[kRowCount * 40];
    size_t used = 0;
    for (int row = 0; row < kRowCount; ++row) {
        used += (size_t)snprintf(reports + used, sizeof reports - used, "Line length: %llu\n",
                                 lengths[row]);
    }
    if (write(STDOUT_FILENO, reports, used) != (ssize_t)used) {
        return fail("standard output");
    }

    static char data[kRowCount * kLineSize];
    memset(data, 'x', sizeof data);
    for (int row = 0; row < kRowCount; ++row) {
        memcpy(data + row * kLineSize, "db ", 3);
        memcpy(data + (row + 1) * kLineSize - 2, "\r\n", 2);
    }
    const int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) {
        return fail(".");
    }
    char temporary[32];
    (void)snprintf(temporary, sizeof temporary, ".logo.dat.%08x", (unsigned)getpid());
    const int out = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) {
        return fail(temporary);
    }
    if (write(out, data, sizeof data) != (ssize_t)sizeof data || fsync(out) != 0 ||
        close(out) != 0 || rename(temporary, "logo.dat") != 0) {
        const int result = fail(temporary);
        (void)unlink(temporary);
        return result;
    }
    if (fsync(directory) != 0 || close(directory) != 0) {
        return fail(".");
    }
    return 0;
}
