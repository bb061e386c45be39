# Cross builds for another Debian architecture (scripts/package --arch):
# Debian's cross compiler for VISTREL_TRIPLET, the target's libraries from a
# folder of unpacked Debian packages (VISTREL_SYSROOT), Qt's build tools
# (moc) from the build machine's own Qt.
set(CMAKE_SYSTEM_NAME Linux)
# The builds that CMake tries while it configures see the same.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VISTREL_TRIPLET VISTREL_SYSROOT VISTREL_EMULATOR)
# VISTREL_DEB_ARCH: Debian's name of the architecture, for its build flags.
if(VISTREL_TRIPLET MATCHES "^aarch64")
    set(CMAKE_SYSTEM_PROCESSOR aarch64)
    set(VISTREL_DEB_ARCH arm64)
elseif(VISTREL_TRIPLET MATCHES "^arm")
    set(CMAKE_SYSTEM_PROCESSOR arm)
    set(VISTREL_DEB_ARCH armhf)
else()
    message(FATAL_ERROR "VISTREL_TRIPLET names no architecture this file knows: ${VISTREL_TRIPLET}")
endif()
set(CMAKE_C_COMPILER ${VISTREL_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VISTREL_TRIPLET}-g++)
set(CMAKE_SYSROOT ${VISTREL_SYSROOT})
set(CMAKE_LIBRARY_ARCHITECTURE ${VISTREL_TRIPLET})
set(CMAKE_FIND_ROOT_PATH ${VISTREL_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${VISTREL_SYSROOT})
set(ENV{PKG_CONFIG_LIBDIR}
    "${VISTREL_SYSROOT}/usr/lib/${VISTREL_TRIPLET}/pkgconfig:${VISTREL_SYSROOT}/usr/share/pkgconfig")
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
# Test programs run under qemu, which finds the target's loader and
# libraries in the sysroot.
if(VISTREL_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VISTREL_EMULATOR} -L ${VISTREL_SYSROOT})
endif()
