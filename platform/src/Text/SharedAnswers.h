#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace veilbrook::detect::phone {

// How many answers of the phone library are kept, of each kind.
constexpr size_t kMaxRemembered = 4096;

// Answers of the phone library by key, kept for every thread: a long text is
// read in chunks on several threads, and a number met in one chunk is often
// met again in another. The answers are spread over shards by the key's
// hash, each with its own lock, so threads seldom wait for one another; a
// shard holds its share of kMaxRemembered answers and is emptied when full.
// An answer is worked out outside the lock, so two threads may both work out
// the same one; it is the same answer either way.
template <typename Answer> class SharedAnswers {
public:
    std::optional<Answer> find(const std::string& key)
    {
        Shard& shard = shardOf(key);
        const std::lock_guard lock(shard.lock);
        if (const auto seen = shard.answers.find(key); seen != shard.answers.end())
            return seen->second;
        return std::nullopt;
    }

    void keep(std::string key, const Answer& answer)
    {
        Shard& shard = shardOf(key);
        const std::lock_guard lock(shard.lock);
        if (shard.answers.size() >= kMaxRemembered / kShards)
            shard.answers.clear();
        shard.answers.emplace(std::move(key), answer);
    }

private:
    static constexpr size_t kShards = 16;

    struct alignas(64) Shard {
        std::mutex lock;
        std::unordered_map<std::string, Answer> answers;
    };

    Shard& shardOf(const std::string& key)
    {
        // The high bits pick the shard; the map's buckets go by the low ones.
        const size_t hash = std::hash<std::string>()(key);
        return m_shards[(hash >> (8 * sizeof(size_t) - 4)) % kShards];
    }

    std::array<Shard, kShards> m_shards;
};

} // namespace veilbrook::detect::phone
