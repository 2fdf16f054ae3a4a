# Debugging information and the distribution's hardening flags for every
# build but the sanitizer and fuzzer builds, which bring checks of their own.
#
# The optimised builds carry debugging information (-g) as Debian builds
# do: the installed programs are stripped and the information goes to the
# debug symbol package (cmake/Packaging.cmake). Hardening follows Debian's
# dpkg-buildflags: stack protector, format checks, RELRO and BIND_NOW, and
# _FORTIFY_SOURCE=2 where the code is optimised (the C library warns about
# it without optimisation, so a debug variant goes without).

option(GRIDORA_HARDEN "Build with the distribution's hardening flags (off with sanitizers)" ON)

foreach(config RELEASE RELWITHDEBINFO MINSIZEREL)
  if(NOT CMAKE_CXX_FLAGS_${config} MATCHES "(^| )-g( |$)")
    string(APPEND CMAKE_CXX_FLAGS_${config} " -g")
  endif()
endforeach()

set(GRIDORA_HARDENED OFF)
if(GRIDORA_HARDEN AND NOT GRIDORA_SANITIZE AND NOT GRIDORA_FUZZ)
  set(GRIDORA_HARDENED ON)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  # Not for a target that gridora_debug_variant builds without optimisation.
  add_compile_definitions(
    "$<$<AND:$<CONFIG:Release,RelWithDebInfo,MinSizeRel>,$<NOT:$<BOOL:$<TARGET_PROPERTY:GRIDORA_DEBUG_VARIANT>>>>:_FORTIFY_SOURCE=2>")
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
