/*
 * Puts each input into a temporary file, lets read_guess read it through buffers of 1 to 65536
 * bytes, and expects the guess and the final file position that reference_scan works out. The
 * position shows that the bytes past the guess are still there for the next read.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "bytes.h"
#include "read_guess.h"
#include "reference_scan.h"
#include "temporary_file.h"

#ifdef _WIN32
#include <io.h>
#define lseek _lseeki64
#else
#include <unistd.h>
#endif

namespace {

// A temporary file holding the input, read from its start; fd is -1 where the
// file could not be made or written whole.
struct input_file {
    int fd;

    explicit input_file(const std::string& content) : fd(temporary_file())
    {
        if (fd < 0)
            return;
        const auto put = write(fd, content.data(), content.size());
        if (put < 0 || static_cast<std::size_t>(put) != content.size()) {
            close(fd);
            // Tells the destructor that nothing is left to close, and the test that there is no
            // file to read.
            fd = -1;
            return;
        }
        // Writing left the position at the end, where a read would find no input.
        lseek(fd, 0, SEEK_SET);
    }
    ~input_file()
    {
        if (fd >= 0)
            close(fd);
    }
    input_file(const input_file&) = delete;
    input_file& operator=(const input_file&) = delete;

    long long offset() const { return lseek(fd, 0, SEEK_CUR); }
};

// The long inputs outgrow even the largest block. In the last one a block of 65536 bytes ends
// right after the 7, so the number has to be carried into the next read.
const std::string inputs[] = {
    "7\n",
    "\r\n\r\n  -42\r\nrest",
    "0x7",
    "+ 7",
    "-",
    "",
    std::string(70000, ' ') + "12345678901234567890 tail",
    std::string(65536, '\n') + "9",
    std::string(65535, '0') + "7" + std::string(100, '1') + "\n",
};

TEST(read_guess, reads_through_blocks_of_any_size_and_leaves_the_rest_unread)
{
    for (const std::string& in : inputs) {
        const reference_read want = reference_scan(bytes_of(in));
        for (std::size_t block : {1u, 7u, 8u, 9u, 4096u, 65536u}) {
            input_file file(in);
            ASSERT_GE(file.fd, 0);
            std::vector<unsigned char> buffer(block);
            EXPECT_EQ(read_guess(file.fd, buffer), want.guess) << "block " << block << ", input of " << in.size();
            EXPECT_EQ(file.offset(), static_cast<long long>(want.used)) << "block " << block << ", input of " << in.size();
        }
    }
}

}  // namespace
