# AddressSanitizer and UndefinedBehaviorSanitizer for every target, stopping at
# the first report so that a test cannot pass over one.

option(GUESS_ENABLE_SANITIZERS "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(GUESS_ENABLE_SANITIZERS)
    set(guess_sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_compile_options(${guess_sanitizer_flags})
    add_link_options(${guess_sanitizer_flags})
endif()
