# CMake 3.25 knows no WASI, a Unix-like system of single static WebAssembly
# modules (later ones have a file of their own): cmake/wasi.cmake puts this
# folder on the module path for it.
include(Platform/UnixPaths)
set(WASI 1)
