/*
 * Runs read_guess on the descriptor of a real file and holds both its answer and the file position
 * it leaves against what reference_scan says of the same bytes. Each pairing of an input with a
 * block size gets a fresh file, because reading moves the position that the second check looks at.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bytes.h"
#include "read_guess.h"
#include "reference_scan.h"

#ifdef _WIN32
#include <io.h>
#define lseek _lseeki64
#else
#include <unistd.h>
#endif

namespace {

// A temporary file holding the input, read from its start.
struct input_file {
    std::FILE* f;

    explicit input_file(const std::string& content) : f(std::tmpfile())
    {
        if (f == nullptr)
            return;
        std::fwrite(content.data(), 1, content.size(), f);
        // read_guess goes through the descriptor and sees nothing that still sits in the stream's
        // buffer, so the bytes have to be flushed first.
        std::fflush(f);
        std::rewind(f);
    }
    ~input_file()
    {
        if (f != nullptr)
            std::fclose(f);
    }
    input_file(const input_file&) = delete;
    input_file& operator=(const input_file&) = delete;

    int fd() const { return fileno(f); }
    long long offset() const { return lseek(fd(), 0, SEEK_CUR); }
};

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
            ASSERT_NE(file.f, nullptr);
            std::vector<unsigned char> buffer(block);
            EXPECT_EQ(read_guess(file.fd(), buffer), want.guess) << "block " << block << ", input of " << in.size();
            // "0x7" gives guess 0 with one byte used, so the position must be 1, at the x.
            EXPECT_EQ(file.offset(), static_cast<long long>(want.used)) << "block " << block << ", input of " << in.size();
        }
    }
}

}  // namespace
