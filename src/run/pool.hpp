// A few sets of working memory shared by a batch's workers, so that what the batch holds is bounded by the number
// of sets, not by the number of threads: a set keeps the memory its largest job needed, and a thread that has
// none waits for one to come back.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace bf {

template <class T>
class Pool {
public:
    explicit Pool(std::size_t most) : most_(most == 0 ? 1 : most) {}

    // A set taken from the pool and given back when the lease ends.
    class Lease {
    public:
        Lease(Pool& pool, std::unique_ptr<T> held) : pool_(&pool), held_(std::move(held)) {}
        Lease(Lease&& other) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease() {
            if (held_) pool_->give_back(std::move(held_));
        }
        T& operator*() const { return *held_; }
        T* operator->() const { return held_.get(); }

    private:
        Pool* pool_;
        std::unique_ptr<T> held_;
    };

    // A free set, or a new one while fewer than `most` exist; else waits for one.
    Lease take() {
        std::unique_lock hold(lock_);
        returned_.wait(hold, [&] { return !free_.empty() || made_ < most_; });
        if (free_.empty()) {
            ++made_;
            return Lease(*this, std::make_unique<T>());
        }
        std::unique_ptr<T> set = std::move(free_.back());
        free_.pop_back();
        return Lease(*this, std::move(set));
    }

private:
    void give_back(std::unique_ptr<T> set) {
        {
            std::lock_guard hold(lock_);
            free_.push_back(std::move(set));
        }
        returned_.notify_one();
    }

    std::mutex lock_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<T>> free_;
    std::size_t most_, made_ = 0;
};

// How many sets of working memory a batch may keep when one set grows to about `per_set` bytes: as many as fit in
// the budget, at least one, and no more than there are workers to use them.
inline std::size_t sets_within(std::uint64_t budget, std::uint64_t per_set, unsigned workers) {
    std::uint64_t fit = per_set == 0 ? workers : budget / per_set;
    if (fit < 1) fit = 1;
    return static_cast<std::size_t>(fit < workers ? fit : workers);
}

}  // namespace bf
