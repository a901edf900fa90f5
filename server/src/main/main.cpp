// defview: a small HTTP/1.x server for a browser viewer of definition documents.

#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/catalogue.hpp"
#include "api/greeting.hpp"
#include "base/log.hpp"
#include "base/result.hpp"
#include "base/write_all.hpp"
#include "files/data_route.hpp"
#include "files/docs_route.hpp"
#include "files/site_root.hpp"
#include "main/command_line.hpp"
#include "main/settings.hpp"
#include "routing/cache_control.hpp"
#include "routing/route_table.hpp"
#include "serving/endpoint_text.hpp"
#include "serving/listener.hpp"
#include "serving/server.hpp"
#include "serving/socket_activation.hpp"

namespace {

using namespace defview;

void writeToStandardError(std::string_view text) {
    writeAll(STDERR_FILENO, text);  // a usage text that cannot be shown has no one to tell
}

void logTraceLines(const Settings& settings) {
    logLine("static folder: " + settings.staticDirectory + "\n");
    logLine("data folder: " + settings.dataDirectory + "\n");
    logLine("docs folder: " + settings.docsDirectory + "\n");
    logLine("template folder: " + settings.templateDirectory + "\n");
}

// ---- Route registration: one line per route, in this order. ----------------------------------
// Each handler keeps copies of the settings it reads. What is read from disk is answered with
// no-cache; the fixed greeting is not.
void registerRoutes(RouteTable& routes, const Settings& settings) {
    routes.addRoute("/data/", revalidatedOnEveryUse(makeDataRoute(settings.dataDirectory, settings.trace)));
    routes.addRoute("/template/", revalidatedOnEveryUse(makeTemplateRoute(settings.templateDirectory, settings.trace)));
    routes.addRoute("/docs/", revalidatedOnEveryUse(makeDocsRoute(settings.docsDirectory, settings.trace)));
    routes.addRoute("/api/", apiHandler);
    routes.addRoute("/api/view", revalidatedOnEveryUse(apiHandlerView));
    routes.addRoute("/", revalidatedOnEveryUse(makeSiteRoot(settings.staticDirectory)));
}

int run(int argc, char** argv) {
    Settings settings;

    std::string_view programName = argc > 0 ? argv[0] : "";
    std::vector<std::string_view> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);

    CommandLineResult commandLine = readCommandLine(arguments, settings);
    if (!commandLine.ok()) {
        const CommandLineStop& stop = commandLine.error();
        if (stop.reason == CommandLineStop::Reason::help) {
            writeToStandardError(usageText(programName));
            return 0;
        }
        writeToStandardError(stop.message + "\n" + usageText(programName));
        return 2;
    }

    if (settings.trace) logTraceLines(settings);

    static RouteTable routes;
    registerRoutes(routes, settings);

    // A socket passed by the service manager is served instead of the port, and named by its own.
    std::optional<ListenResult> activated = takeActivatedSocket();
    if (activated && activated->ok()) {
        logLine("Serving on HTTP port: " + std::to_string(localPort(activated->value().get())) + "\n");
    } else if (!activated) {
        logLine("Serving on HTTP port: " + settings.port + "\n");
    }

    ListenResult listener = activated ? std::move(*activated) : openListener(settings.port);
    if (!listener.ok()) logFatal(listener.error().message);
    logFatal(describe(serve(std::move(listener).value(), routes)));
}

}  // namespace

int main(int argc, char** argv) {
    // A program fault outside a handler ends the process here, as one fatal log line.
    try {
        return run(argc, argv);
    } catch (const ProgramFault& fault) {
        logFatal(fault.what());
    }
}
