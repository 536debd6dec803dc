// Standard input and output as this program uses them, on POSIX systems and on
// Windows: raw descriptors, no stream buffers, no error reports. The build picks
// src/unix/console.cpp or src/win/console.cpp.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

constexpr int input_fd = 0;
constexpr int output_fd = 1;

// Sets the descriptors up: on Windows standard input in binary mode, so that every
// byte reaches the scan as it is, and standard output in text mode, so that a line
// ends in CR LF. Elsewhere a reader that has gone away, or a file-size limit, must
// not kill the process.
void console_open();

// Reads what is there, up to the buffer's size, waiting while nothing is, also
// where the descriptor was handed over non-blocking: the count read, 0 at the end
// of input or on an error. Interrupted calls are made again.
std::size_t read_some(int fd, std::span<unsigned char> buffer);

// Steps a seekable descriptor back over n bytes that were read but not used;
// does nothing where the descriptor cannot seek.
void unread(int fd, std::size_t n);

// Writes all of text, waiting for room where the descriptor is non-blocking and
// full, and giving up quietly on an error.
void write_all(int fd, std::string_view text);

#ifdef _WIN32
// The most that one read of fd asks for: a few KiB from a console, which fails
// larger reads on older Windows, and as much as the buffer holds otherwise.
std::size_t read_limit(int fd);
#endif
