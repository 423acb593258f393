// Trees of meta requests whose leaves finish at once, later or on other threads, while other threads cancel and fail
// requests at every level. Run under TSan and ASan.
#include "test-requests.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

using zebbase::Status;

namespace {

// Worker threads that run posted actions, as the pool's threads would.
class Workers {
public:
    explicit Workers(int count)
    {
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this] { Run(); });
    }
    // m_stop is set under the mutex so that a worker between its check and its wait cannot miss
    // the wake-up. Actions still queued run before the joins return, because Run leaves only on an
    // empty queue.
    ~Workers()
    {
        {
            const std::scoped_lock lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        for (auto& thread : m_threads)
            thread.join();
    }
    void Post(std::function<void()> action)
    {
        {
            const std::scoped_lock lock(m_mutex);
            m_actions.push_back(std::move(action));
            ++m_pending;
        }
        m_changed.notify_one();
    }
    // m_pending covers queued actions and those still running. An action that posts another raises
    // the count before its own is taken off, so the count cannot touch 0 between the two.
    void Drain()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_pending == 0; });
    }

private:
    void Run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_stop || !m_actions.empty(); });
            if (m_actions.empty())
                return;
            auto action = std::move(m_actions.front());
            m_actions.pop_front();
            // The action runs without the mutex, since it may call Post, which takes the same
            // mutex, and since the other workers must be able to take actions meanwhile.
            lock.unlock();
            action();
            // Drops what the action captured, perhaps the last reference to a leaf, outside the
            // mutex and before the action counts as done for Drain.
            action = nullptr;
            lock.lock();
            if (--m_pending == 0)
                m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_actions;
    int m_pending = 0;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

struct World;

// Mode 0 finishes inside DoStart, 1 on a worker and 2 on a thread of its own. Outcome 0 succeeds;
// another value is the error code that the leaf fails with.
class Leaf : public zebbase::Request<int, Leaf> {
public:
    Leaf(World& world, int mode, int outcome) : m_world(world), m_mode(mode), m_outcome(outcome) {}
    void Finish()
    {
        if (m_outcome == 0)
            Succeed();
        else
            Fail({m_outcome, std::system_category()});
    }

private:
    void DoStart() override;
    bool DoCancel() override;

    World& m_world;
    const int m_mode;
    const int m_outcome;
};

class Node : public test::OpenMeta<zebbase::Request<int, Node>> {
public:
    Node(World& world, int depth) : OpenMeta(true), m_world(world), m_depth(depth) {}
    ~Node() override
    {
        // Every started node ended once, and every sub-request it made was handled once.
        EXPECT_EQ(terminations, started ? 1 : 0);
        EXPECT_EQ(handled, expectedHandled);
    }
    // Stays false when DoStart never ran, and the destructor then expects no termination.
    std::atomic<bool> started{false};
    std::atomic<int> handled{0};
    std::atomic<int> expectedHandled{0};

private:
    void DoStart() override;

    World& m_world;
    const int m_depth;
};

// What the threads of one round share. The mutex guards random and both lists. workers is declared
// first and so destroyed last: its queue has to be drained while the mutex and the generator still
// exist.
struct World {
    Workers workers{3};
    std::mutex mutex;
    std::mt19937 random;
    std::vector<std::weak_ptr<Node>> nodes;
    std::vector<std::weak_ptr<Leaf>> leaves;

    // Gives 0 to below - 1, so below must be positive. The seed fixes the sequence of numbers, but
    // timing decides which thread gets which, so a round need not repeat exactly.
    int Draw(int below)
    {
        const std::scoped_lock lock(mutex);
        return static_cast<int>(random() % below);
    }
    template <class T>
    void Remember(std::vector<std::weak_ptr<T>>& list, const std::shared_ptr<T>& item)
    {
        const std::scoped_lock lock(mutex);
        list.push_back(item);
    }
    // Null when the drawn node has already been freed. It calls random() itself because Draw would
    // lock the same mutex again.
    std::shared_ptr<Node> AnyNode()
    {
        const std::scoped_lock lock(mutex);
        return nodes.empty() ? nullptr : nodes[random() % nodes.size()].lock();
    }
};

void Leaf::DoStart()
{
    if (m_mode == 0)
        return Finish(); // at once, inside Start
    // Keeps the leaf alive until Finish has run, even if a cancel ended it first and its parent
    // let it go.
    auto self = shared_from_this();
    if (m_mode == 1)
        m_world.workers.Post([self] { self->Finish(); });
    else
        std::thread([self] { self->Finish(); }).detach();
}

// About half of the cancels stop at once. The others return false and complete on a worker, where
// CompleteCancel races the leaf's own Finish.
bool Leaf::DoCancel()
{
    if (m_world.Draw(2) == 0)
        return true;
    m_world.workers.Post([self = shared_from_this()] { self->CompleteCancel(); });
    return false;
}

void Node::DoStart()
{
    started = true;
    // One to three children. Nodes at depth 3 make leaves alone, so a tree has at most 1 + 3 + 9 +
    // 27 = 40 nodes.
    const int children = 1 + m_world.Draw(3);
    for (int i = 0; i < children; ++i) {
        const bool leaf = m_depth >= 3 || m_world.Draw(3) == 0;
        if (leaf) {
            auto sub = CreateSubRequest([&] {
                auto made = std::make_shared<Leaf>(m_world, m_world.Draw(3), m_world.Draw(12) == 0 ? 7 : 0);
                m_world.Remember(m_world.leaves, made);
                return made;
            });
            if (sub)
                ++expectedHandled;
            StartSubRequest(sub, [this](const std::shared_ptr<Leaf>& s) {
                EXPECT_TRUE(zebbase::IsFinal(s->GetStatus()));
                ++handled;
            });
        } else {
            auto sub = CreateSubRequest([&] {
                auto made = std::make_shared<Node>(m_world, m_depth + 1);
                m_world.Remember(m_world.nodes, made);
                return made;
            });
            if (sub)
                ++expectedHandled;
            StartSubRequest(sub, [this](const std::shared_ptr<Node>& s) {
                EXPECT_TRUE(zebbase::IsFinal(s->GetStatus()));
                ++handled;
            });
        }
    }
}

} // namespace

TEST(MetaRequestStress, TreesEndOnceWhateverCancelsAndFailsThem)
{
    for (int round = 0; round < 300; ++round) {
        World world;
        world.random.seed(round);
        auto root = std::make_shared<Node>(world, 0);
        world.Remember(world.nodes, root);
        std::atomic<int> rootCalls{0};
        std::atomic<bool> done{false};
        root->Start([&](const auto&) { ++rootCalls; });
        // Each disturber strikes a few times, at random moments, at any level of the tree.
        std::vector<std::thread> disturbers;
        for (int d = 0; d < 2; ++d)
            disturbers.emplace_back([&] {
                for (int strikes = world.Draw(4); strikes > 0 && !done; --strikes) {
                    std::this_thread::sleep_for(std::chrono::microseconds(world.Draw(300)));
                    auto node = world.AnyNode();
                    if (!node)
                        continue;
                    if (world.Draw(2) == 0)
                        node->Cancel();
                    else
                        node->ExecuteLocked([&] { node->SetFailed({9, std::system_category()}); });
                }
            });
        root->Wait();
        done = true;
        for (auto& thread : disturbers)
            thread.join();
        // Drained after the joins, because a late strike may still have posted a CompleteCancel.
        world.workers.Drain();
        EXPECT_EQ(rootCalls, 1);
        EXPECT_TRUE(zebbase::IsFinal(root->GetStatus()));
        EXPECT_EQ(root->terminations, 1);
        // The root is in world.nodes too, so the test gives up its own reference before it waits
        // for expiry.
        root.reset();
        // Finisher threads may hold a leaf for a moment after it ended; then everything is freed.
        const auto expired = [&] {
            const std::scoped_lock lock(world.mutex);
            for (const auto& weak : world.nodes)
                if (!weak.expired())
                    return false;
            for (const auto& weak : world.leaves)
                if (!weak.expired())
                    return false;
            return true;
        };
        // Polls with up to 2000 sleeps of 1 ms, so about two seconds at the least before it gives
        // up.
        for (int wait = 0; wait < 2000 && !expired(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(expired());
        if (HasFailure())
            break;
    }
}
