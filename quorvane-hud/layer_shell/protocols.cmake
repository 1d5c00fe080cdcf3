# Finds the protocol descriptions the layer-shell backend and the test harness need, and
# provides quorvane_wayland_protocol() to generate their C glue with wayland-scanner at build
# time. Debian 12 ships the wlr protocols inside librust-wayland-protocols-dev; newer systems
# have a wlr-protocols package. No protocol file is kept in the repository.
pkg_get_variable(_wayland_scanner wayland-scanner wayland_scanner)
find_program(QUORVANE_WAYLAND_SCANNER NAMES wayland-scanner HINTS ${_wayland_scanner} REQUIRED)
pkg_get_variable(_wayland_protocols_dir wayland-protocols pkgdatadir)

file(GLOB _cargo_wlr_dirs /usr/share/cargo/registry/wayland-protocols-*/wlr-protocols/unstable)
file(GLOB _cargo_xdg_dirs /usr/share/cargo/registry/wayland-protocols-*/protocols/stable/xdg-shell)
find_file(QUORVANE_WLR_LAYER_SHELL_XML wlr-layer-shell-unstable-v1.xml
    PATHS /usr/share/wlr-protocols/unstable /usr/local/share/wlr-protocols/unstable
          ${_cargo_wlr_dirs}
    NO_DEFAULT_PATH REQUIRED)
find_file(QUORVANE_WLR_VIRTUAL_POINTER_XML wlr-virtual-pointer-unstable-v1.xml
    PATHS /usr/share/wlr-protocols/unstable /usr/local/share/wlr-protocols/unstable
          ${_cargo_wlr_dirs}
    NO_DEFAULT_PATH REQUIRED)
find_file(QUORVANE_XDG_SHELL_XML xdg-shell.xml
    PATHS ${_wayland_protocols_dir}/stable/xdg-shell ${_cargo_xdg_dirs}
    NO_DEFAULT_PATH REQUIRED)

# quorvane_wayland_protocol(<out_var> <xml> <name>): generates <name>-client-protocol.h and
# <name>-protocol.c into ${CMAKE_CURRENT_BINARY_DIR}/protocols and appends both to <out_var>.
# The generated files are C: a C++ file must not include the header when the protocol uses a
# C++ keyword as an argument name (the layer-shell `namespace`).
function(quorvane_wayland_protocol out_var xml name)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/protocols)
    file(MAKE_DIRECTORY ${dir})
    set(header ${dir}/${name}-client-protocol.h)
    set(code ${dir}/${name}-protocol.c)
    add_custom_command(OUTPUT ${header}
        COMMAND ${QUORVANE_WAYLAND_SCANNER} client-header ${xml} ${header}
        DEPENDS ${xml} VERBATIM)
    add_custom_command(OUTPUT ${code}
        COMMAND ${QUORVANE_WAYLAND_SCANNER} private-code ${xml} ${code}
        DEPENDS ${xml} VERBATIM)
    set(${out_var} ${${out_var}} ${header} ${code} PARENT_SCOPE)
endfunction()
