# SPDX-FileCopyrightText: 2026 The 7segment developers
# SPDX-License-Identifier: MIT
# Debian's cross toolchain for arm64 (crossbuild-essential-arm64), against
# the arm64 development packages installed beside the host's (multiarch);
# the tests run under qemu-user, which finds the arm64 loader and libraries
# where multiarch put them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)
# Qt's tools (moc, uic, rcc) are the host's.
set(QT_HOST_PATH /usr CACHE PATH "")
