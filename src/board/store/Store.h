#pragma once

#include "board/core/Names.h"
#include "board/core/Post.h"
#include "board/core/Rankings.h"
#include "board/core/Statistics.h"
#include "exercise/ReportParser.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::board {

// The database cannot be reached or is busy now (PostgreSQL stopped, SQLite locked past its
// wait); the next call tries again with a new connection. The server answers 503.
class StoreUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Anything else the database refused: a fault, not a passing state.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct StoreOptions {
    // A file path (SQLite, created if missing) or postgresql://user:password@host:port/database
    // (also ?host=/socket/folder, as libpq reads it).
    std::string connection;
    // The secret of the keyed client-address hashes; empty: one made at the first open and kept in
    // the database, so servers sharing a database share it.
    std::string addressKey;
    int connectTimeoutSeconds = 2;
    // SQLite: how long a write waits for another writer before the store reports unavailable.
    int busyTimeoutMilliseconds = 5000;
    // crypto_pwhash_str limits; 0 takes libsodium's interactive ones.
    unsigned long long passwordOpsLimit = 0;
    std::size_t passwordMemLimit = 0;
    // Milliseconds since 1970-01-01 UTC; the system clock when empty.
    std::function<std::int64_t()> clock;
};

class Store;

struct OpenResult {
    std::shared_ptr<Store> store;  // null on failure
    std::string error;                   // why, for the operator
    bool unavailable = false;            // the database could not be reached (as against unusable)
};

enum class PostOutcome { Added, AlreadyPosted };

// How many posts the board has, and a number that grows with every post and deletion made through
// any server sharing the database: a page drawn at one version is still true while it holds.
struct BoardState {
    std::int64_t posts = 0;
    std::int64_t version = 0;
};

struct BoardPage {
    std::vector<Post> posts;
    BoardState state;
};

struct AddedPost {
    PostOutcome outcome = PostOutcome::Added;
    std::int64_t id = 0;  // the new post, or the one posted before under the same name key
};

enum class DeleteOutcome { Deleted, WrongPassword, NoPassword, NotFound };

struct RateDecision {
    bool allowed = true;
    int count = 0;              // hits in the current window, this one included
    int retryAfterSeconds = 0;  // when refused: till the window ends
};

// The board's storage. One object serves every worker thread; each thread gets its own database
// connection. Every operation may throw StoreUnavailable or StoreError.
class Store {
public:
    virtual ~Store() = default;

    // Chosen by the connection string; the schema's migrations are applied in order.
    static OpenResult open(const StoreOptions& options);

    virtual std::string_view backendName() const = 0;  // "sqlite" or "postgresql"

    // The reports of one paste under one name, in one transaction: all or none. A report whose
    // fingerprint was already posted under the name's key is not posted again. An empty password
    // makes posts nobody can delete.
    virtual std::vector<AddedPost> addPosts(const CleanedName& name, std::span<const exercise::ParsedReport> reports,
                                            std::string_view password) = 0;

    // Newest first: `limit` posts older than post `beforeId` (0: from the newest), without their
    // report text, which the board does not show and which is most of a row's bytes; read in one
    // snapshot with the board's state.
    virtual BoardPage boardPage(std::int64_t beforeId, int limit) = 0;
    virtual BoardState boardState() = 0;
    virtual std::int64_t postCount() = 0;
    virtual std::optional<Post> post(std::int64_t id) = 0;
    // What a name's page shows of one name key, in one snapshot: count, first, best, last, the
    // chart's scores, one page of posts and the averages over the last 20. postCount 0 when nobody
    // posted under it. The posts on the page come without their report text.
    virtual NameSummary nameSummary(std::string_view nameKey, const NameQuery& query) = 0;
    // Each name's best post and last kMedianPosts posts of one group, for rank().
    virtual std::vector<RankingRow> rankingRows(RankingGroup group) = 0;
    // Only what rank(group, rows, limit) needs for the first `limit` names of each list: the
    // best posts of the best `limit` names and the last posts of the `limit` best medians, read
    // from a table kept with the posts, so a rankings page costs the same at any size of board.
    virtual std::vector<RankingRow> rankingRows(RankingGroup group, std::size_t /*limit*/) { return rankingRows(group); }
    virtual DeleteOutcome deletePost(std::int64_t id, std::string_view password) = 0;

    // Counts one request of `clientAddress` against `bucket` ("post", "page", ..) in fixed windows
    // of `windowSeconds`; refused past `limit`. The address is kept only as a keyed hash.
    virtual RateDecision hit(std::string_view bucket, std::string_view clientAddress, int limit, int windowSeconds) = 0;

    // Every post, or one name key's, oldest first, handed over one at a time (for CSV); stops
    // when `each` returns false.
    virtual void exportPosts(std::optional<std::string> nameKey, const std::function<bool(const Post&)>& each) = 0;

    // The schema version the database is at.
    virtual int schemaVersion() = 0;

    // A key for `purpose` made from the address secret (the option's, or the one kept in the
    // database): the same on every server sharing the database, so that a form one server gave
    // out is accepted by another, and after a restart.
    virtual std::array<unsigned char, 32> derivedKey(std::string_view purpose) const = 0;
};

}  // namespace velmora::board
