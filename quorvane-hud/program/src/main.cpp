// Entry point of the bar: command line, logger, socket path, then the toolkit application.

#include "quorvane/hud/logging.hpp"
#include "quorvane/hud/program/cli.hpp"
#include "quorvane/hud/program/hud_app.hpp"
#include "quorvane/util/paths.hpp"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    using namespace quorvane;

    // A write to a socket whose peer has gone must come back as an error, not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    auto args = hud::parse_args(argc, argv, std::cout, std::cerr);
    if (!args) {
        std::cout.flush();
        std::cerr.flush();
        return args.error();
    }

    hud::log::install(args->log_level);
    QLOG_INFO(hud::log::kMain, "Starting Quorvane HUD");

    std::filesystem::path socket_path = args->socket ? *args->socket : util::default_socket_path();

    std::string program_name = argc > 0 && argv[0] != nullptr ? argv[0] : "quorvane-hud";
    int status = 0;
    {
        hud::HudApp app(std::move(socket_path), args->anchor, args->height);
        status = app.run(program_name);
    }
    // Leave at once: detached threads (event loop, workers, actions) end with the process
    // and must not see static objects torn down under them.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}
