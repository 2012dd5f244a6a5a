# The application window: build/brackenfold, the GTK/WebKitGTK shell over brackenfold_core,
# with the interface's build output (ui/dist) embedded as Brotli streams.
#
# The embedding step runs on every build and rewrites its generated source only when a file of
# ui/dist changed, so a rebuilt interface is picked up without re-running CMake. scripts/build
# builds the interface before the backend. When ui/dist is missing (a backend-only checkout or
# a build before `npm run build`), a minimal placeholder page is embedded instead and the step
# says so: the build never reaches for npm or the network on its own.

pkg_check_modules(GTK_SHELL REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0 libsoup-3.0)
find_program(BROTLI_EXECUTABLE brotli REQUIRED)

set(UI_DIST_DIR ${CMAKE_SOURCE_DIR}/ui/dist)
set(EMBEDDED_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
add_custom_target(embedded_assets
  COMMAND ${CMAKE_COMMAND}
    -DDIST=${UI_DIST_DIR}
    -DOUT=${EMBEDDED_ASSETS_CPP}
    -DBROTLI=${BROTLI_EXECUTABLE}
    -DWORK=${CMAKE_BINARY_DIR}/generated/embed
    -P ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cmake
  BYPRODUCTS ${EMBEDDED_ASSETS_CPP}
  COMMENT "Embedding the interface assets"
  VERBATIM)

file(GLOB GTK_SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/gtk/*.cpp)
add_executable(brackenfold ${CMAKE_SOURCE_DIR}/src/main.cpp ${GTK_SHELL_SOURCES} ${EMBEDDED_ASSETS_CPP})
add_dependencies(brackenfold embedded_assets resources)
target_link_libraries(brackenfold PRIVATE brackenfold_core PkgConfig::GTK_SHELL)
