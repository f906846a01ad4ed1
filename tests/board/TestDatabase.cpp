#include "TestDatabase.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace velmora::board::testing {
namespace {

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool runAdmin(const std::string& sql)
{
    const std::string admin = environment("VELMORA_TEST_POSTGRES_ADMIN");
    if (admin.empty())
        return false;
    // The names are made here of [a-z0-9_] only, so the statement needs no quoting beyond this.
    const std::string command = admin + " -c \"" + sql + "\" >/dev/null";
    return std::system(command.c_str()) == 0;
}

std::string uniqueSuffix()
{
    static std::atomic<int> counter{0};
    std::random_device random;
    return std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" + std::to_string(random() % 1000000);
}

}  // namespace

TestDatabase::TestDatabase()
{
    const std::string postgres = environment("VELMORA_TEST_POSTGRES");
    if (!postgres.empty()) {
        m_postgresName = "velmora_test_" + uniqueSuffix();
        if (!runAdmin("CREATE DATABASE " + m_postgresName + " OWNER velmora TEMPLATE template0 ENCODING 'UTF8'"))
            throw std::runtime_error("could not create the test database " + m_postgresName);
        // postgresql://user:password@host:port/database: the same server, the new database.
        m_connection = postgres.substr(0, postgres.rfind('/') + 1) + m_postgresName;
        return;
    }
    const auto folder = std::filesystem::temp_directory_path() / ("velmora-board-test-" + uniqueSuffix());
    std::filesystem::create_directories(folder);
    m_folder = folder.string();
    m_connection = (folder / "board.sqlite").string();
}

TestDatabase::~TestDatabase()
{
    if (!m_postgresName.empty()) {
        // WITH (FORCE): a board under test may still hold connections.
        runAdmin("DROP DATABASE IF EXISTS " + m_postgresName + " WITH (FORCE)");
    } else if (!m_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}

bool TestDatabase::postgresAvailable()
{
    return !environment("VELMORA_TEST_POSTGRES").empty();
}

bool TestDatabase::stopPostgres()
{
    const std::string control = environment("VELMORA_TEST_POSTGRES_CONTROL");
    return !control.empty() && std::system((control + " stop >/dev/null").c_str()) == 0;
}

bool TestDatabase::startPostgres()
{
    const std::string control = environment("VELMORA_TEST_POSTGRES_CONTROL");
    return !control.empty() && std::system((control + " start >/dev/null").c_str()) == 0;
}

}  // namespace velmora::board::testing
