#include "board/http/CommandLine.h"

#include "board/http/ClientAddress.h"

#include <charconv>
#include <optional>
#include <string_view>

namespace velmora::board {

namespace {

std::optional<int> parseInt(std::string_view text, int min, int max)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < min || value > max)
        return std::nullopt;
    return value;
}

}  // namespace

std::string usageText()
{
    return "Usage: velmora-board --db DATABASE [--listen ADDRESS:PORT] [options]\n"
           "\n"
           "The Velmora results board: a web board where learners post the reports the program\n"
           "copies and follow their progress.\n"
           "\n"
           "  --db DATABASE          an SQLite file (made if missing), or a PostgreSQL connection\n"
           "                         string postgresql://user:password@host:port/database\n"
           "  --listen ADDRESS:PORT  where to answer, default 127.0.0.1:8080; [::1]:8080 for IPv6,\n"
           "                         0.0.0.0:8080 for every interface\n"
           "  --workers N            threads answering requests, each with its own database\n"
           "                         connection (default 8, 1 to 256)\n"
           "  --posts-per-minute N   posts accepted per client address and minute (default 10, 0: no limit)\n"
           "  --deletes-per-minute N delete attempts per client address and minute (default 10, 0: no limit)\n"
           "  --page-size N          posts on one page of the board and of a name's posts (default 50)\n"
           "  --secret TEXT          keys the form tokens and the hashes of client addresses; boards\n"
           "                         sharing a database share it (default: one kept in the database)\n"
           "  --trusted-proxy ADDRESS  a reverse proxy in front of the board: its X-Forwarded-For\n"
           "                         header names the client, for the limits and the log; repeat\n"
           "                         for several (default: none, every request is its peer's)\n"
           "  --help                 show this text\n"
           "\n"
           "One line per request goes to standard error.\n";
}

std::variant<BoardOptions, HelpRequested, CommandLineError> parseCommandLine(const std::vector<std::string>& arguments)
{
    BoardOptions options;
    bool haveDatabase = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> inlineValue;
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        if (name == "--help" || name == "-h")
            return HelpRequested{};
        const auto value = [&]() -> std::optional<std::string> {
            if (inlineValue)
                return inlineValue;
            if (i + 1 < arguments.size())
                return arguments[++i];
            return std::nullopt;
        };
        const auto intOption = [&](int& target, int min, int max) -> std::optional<CommandLineError> {
            const auto text = value();
            if (!text)
                return CommandLineError{name + " needs a number"};
            const auto parsed = parseInt(*text, min, max);
            if (!parsed)
                return CommandLineError{name + " takes a whole number from " + std::to_string(min) + " to "
                                        + std::to_string(max) + ", not '" + *text + "'"};
            target = *parsed;
            return std::nullopt;
        };
        if (name == "--db") {
            const auto text = value();
            if (!text || text->empty())
                return CommandLineError{"--db needs a database file or a postgresql:// connection string"};
            options.database = *text;
            haveDatabase = true;
        } else if (name == "--listen") {
            const auto text = value();
            if (!text)
                return CommandLineError{"--listen needs ADDRESS:PORT, for example 127.0.0.1:8080"};
            const auto colon = text->rfind(':');
            if (colon == std::string::npos || colon == 0)
                return CommandLineError{"--listen takes ADDRESS:PORT, for example 127.0.0.1:8080, not '" + *text + "'"};
            std::string host = text->substr(0, colon);
            if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
                host = host.substr(1, host.size() - 2);
            const auto port = parseInt(std::string_view(*text).substr(colon + 1), 0, 65535);
            if (!port || host.empty())
                return CommandLineError{"--listen takes ADDRESS:PORT with a port from 0 to 65535, not '" + *text + "'"};
            options.host = host;
            options.port = *port;
        } else if (name == "--workers") {
            if (auto error = intOption(options.workers, 1, 256))
                return *error;
        } else if (name == "--posts-per-minute") {
            if (auto error = intOption(options.postsPerMinute, 0, 1000000))
                return *error;
        } else if (name == "--deletes-per-minute") {
            if (auto error = intOption(options.deletesPerMinute, 0, 1000000))
                return *error;
        } else if (name == "--page-size") {
            if (auto error = intOption(options.pageSize, 1, 500))
                return *error;
        } else if (name == "--secret") {
            const auto text = value();
            if (!text || text->size() < 16)
                return CommandLineError{"--secret needs a text of at least 16 characters"};
            options.secret = *text;
        } else if (name == "--trusted-proxy") {
            const auto text = value();
            const auto address = text ? canonicalAddress(*text) : std::nullopt;
            if (!address)
                return CommandLineError{"--trusted-proxy takes the proxy's IP address, for example 127.0.0.1, not '"
                                        + text.value_or("") + "'"};
            options.trustedProxies.push_back(*address);
        } else {
            return CommandLineError{"unknown option '" + arguments[i] + "'"};
        }
    }
    if (!haveDatabase)
        return CommandLineError{"--db is missing: name the board's database, for example --db build/board.sqlite"};
    return options;
}

}  // namespace velmora::board
