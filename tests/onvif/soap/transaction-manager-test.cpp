#include "onvif/soap/transaction-manager.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "onvif/soap/connection-state-request.h"
#include "onvif/soap/onvif-error-category.h"
#include "onvif/soap/raw-event-forward-request.h"
#include "zebbase/text/unicode.h"

namespace ONVIF {
namespace {

// Stands in for the pull-point subscription: the test pushes the texts it would have pulled. Like a request of one
// result, it can't be cancelled before it has started.
class FakeSubscription
    : public zebbase::EnumRequest<std::string, FakeSubscription, zebbase::IRequestWithEnumerator<std::string>> {
public:
    explicit FakeSubscription(std::uint32_t options) : options(options) {}
    void Pull(const std::string& text)
    {
        AddItem(text);
        Notify();
    }
    void Start(const zebbase::RequestCallback& callback) override
    {
        if (beforeStart)
            beforeStart();
        EnumRequest::Start(callback);
    }
    void Cancel() override
    {
        if (GetStatus() != zebbase::Status::Initialized)
            EnumRequest::Cancel();
    }
    const std::uint32_t options;
    std::function<void()> beforeStart;

private:
    void DoStart() override {}
};

struct Subscriptions {
    std::mutex mutex;
    std::vector<std::shared_ptr<FakeSubscription>> made;

    EventRequestFactory Factory()
    {
        return [this](const std::shared_ptr<TransactionManager>&, std::uint32_t options) {
            auto subscription = std::make_shared<FakeSubscription>(options);
            const std::scoped_lock lock(mutex);
            made.push_back(subscription);
            return subscription;
        };
    }
};

// Collects the items of a request as they are delivered.
template <class T>
struct Collected {
    std::mutex mutex;
    std::vector<T> items;

    zebbase::RequestCallback Callback(std::shared_ptr<zebbase::IRequestWithEnumerator<T>> request)
    {
        return [this, weak = std::weak_ptr(request)](const std::shared_ptr<zebbase::IRequest>&) {
            const auto locked = weak.lock();
            while (locked && locked->Next()) {
                const std::scoped_lock lock(mutex);
                items.push_back(locked->Get());
            }
        };
    }
};

std::shared_ptr<TransactionManager> MakeManager(EventRequestFactory factory = {})
{
    return std::make_shared<TransactionManager>(
        zebbase::URL::Parse("http://admin:s%40cret@10.0.0.5:8080/onvif/device_service"), [&] {
            TransportSettings settings;
            settings.makeEventRequest = std::move(factory);
            return settings;
        }());
}

TEST(TransactionManager, KeepsCredentialsApartFromTheDeviceAddress)
{
    const auto first = MakeManager();
    const auto second = MakeManager();
    EXPECT_EQ(second->GetId(), first->GetId() + 1);
    EXPECT_EQ(first->GetUser(), L"admin");
    EXPECT_FALSE(first->GetPassword().empty());
    EXPECT_EQ(zebbase::WideToUtf8(first->GetServiceAddress(Service::Device).GetText()),
              "http://10.0.0.5:8080/onvif/device_service");
    EXPECT_TRUE(first->GetServiceAddress(Service::PTZ).GetText().empty());

    const auto anonymous = std::make_shared<TransactionManager>(
        zebbase::URL::Parse("http://10.0.0.5/onvif/device_service"), TransportSettings{});
    EXPECT_TRUE(anonymous->GetUser().empty());
    EXPECT_TRUE(anonymous->GetPassword().empty());

    first->SetOption(Option::UnchallengedUnauthorized);
    first->SetOption(Option::ForeignDataAccepted);
    EXPECT_EQ(first->GetOptionWord(), Option::UnchallengedUnauthorized | Option::ForeignDataAccepted);
    first->SetCredentialMode(CredentialMode::HttpAuth);
    EXPECT_EQ(first->GetCredentialMode(), CredentialMode::HttpAuth);
}

TEST(ConnectionStateRequest, YieldsTheStateAndEachChangeUntilDisconnect)
{
    const auto tam = MakeManager();
    const auto first = tam->CreateConnectionStateRequest();
    const auto second = tam->CreateConnectionStateRequest();
    Collected<bool> firstItems, secondItems;
    first->Start(firstItems.Callback(first));
    second->Start(secondItems.Callback(second));
    tam->SetConnected(false);
    tam->SetConnected(false);
    tam->SetConnected(true);
    EXPECT_EQ(firstItems.items, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(secondItems.items, firstItems.items);

    second->Cancel();
    EXPECT_EQ(second->GetStatus(), zebbase::Status::Cancelled);
    tam->SetConnected(false);
    EXPECT_EQ(secondItems.items.size(), 3u);
    EXPECT_EQ(firstItems.items.back(), false);

    const auto unstarted = tam->CreateConnectionStateRequest();
    tam->Disconnect();
    EXPECT_EQ(first->GetStatus(), zebbase::Status::Failed);
    EXPECT_EQ(first->GetError(), make_error_code(Error::Disconnected));
    EXPECT_EQ(first->GetError().message(), "ONVIF/Disconnected");
    tam->SetConnected(true);
    EXPECT_EQ(firstItems.items.size(), 4u);

    // Started after the disconnect, a request still reports the current state.
    Collected<bool> lateItems;
    unstarted->Start(lateItems.Callback(unstarted));
    EXPECT_EQ(lateItems.items, std::vector<bool>{true});
    tam->Disconnect();
    EXPECT_EQ(unstarted->GetStatus(), zebbase::Status::Failed);
}

TEST(ConnectionStateRequest, EndsOnTheLastStateWhenChangesRace)
{
    for (int round = 0; round < 20; ++round) {
        const auto tam = MakeManager();
        const auto request = tam->CreateConnectionStateRequest();
        Collected<bool> items;
        request->Start(items.Callback(request));
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&tam, t] {
                for (int i = 0; i < 200; ++i)
                    tam->SetConnected((i + t) % 2 == 0);
            });
        for (auto& thread : threads)
            thread.join();
        const std::scoped_lock lock(items.mutex);
        ASSERT_FALSE(items.items.empty());
        EXPECT_EQ(items.items.back(), tam->IsConnected()) << "round " << round;
        for (std::size_t i = 1; i < items.items.size(); ++i)
            ASSERT_NE(items.items[i], items.items[i - 1]) << "two equal states in a row";
        request->Cancel();
    }
}

TEST(RawEventForwardRequest, SharesOneSubscriptionWhileAnyListenerRuns)
{
    Subscriptions subscriptions;
    const auto tam = MakeManager(subscriptions.Factory());
    const auto first = std::make_shared<RawEventForwardRequest>(tam, 7);
    const auto second = std::make_shared<RawEventForwardRequest>(tam, 9);
    Collected<std::string> firstItems, secondItems;
    first->Start(firstItems.Callback(first));
    second->Start(secondItems.Callback(second));
    ASSERT_EQ(subscriptions.made.size(), 1u);
    const auto subscription = subscriptions.made[0];
    EXPECT_EQ(subscription->options, 7u);
    EXPECT_EQ(subscription->GetStatus(), zebbase::Status::Running);

    subscription->Pull("<a/>");
    subscription->Pull("<b/>");
    EXPECT_EQ(firstItems.items, (std::vector<std::string>{"<a/>", "<b/>"}));
    EXPECT_EQ(secondItems.items, firstItems.items);

    first->Cancel();
    EXPECT_EQ(first->GetStatus(), zebbase::Status::Cancelled);
    EXPECT_EQ(subscription->GetStatus(), zebbase::Status::Running);
    second->Cancel();
    EXPECT_EQ(subscription->GetStatus(), zebbase::Status::Cancelled);

    const auto third = std::make_shared<RawEventForwardRequest>(tam, 3);
    third->Start([](const std::shared_ptr<zebbase::IRequest>&) {});
    ASSERT_EQ(subscriptions.made.size(), 2u);
    EXPECT_EQ(subscriptions.made[1]->options, 3u);
    third->Cancel();
}

TEST(RawEventForwardRequest, AListenerRegisteredTwiceHearsTwiceAndLeavesAtOnce)
{
    struct Listener : IEventForwardRequest {
        std::vector<std::string> texts;
        void OnRawEvent(const std::string& text) override { texts.push_back(text); }
    };
    Subscriptions subscriptions;
    const auto tam = MakeManager(subscriptions.Factory());
    const auto listener = std::make_shared<Listener>();
    tam->RegisterForRawEvents(listener, 0);
    tam->RegisterForRawEvents(listener, 0);
    ASSERT_EQ(subscriptions.made.size(), 1u);
    subscriptions.made[0]->Pull("x");
    EXPECT_EQ(listener->texts, (std::vector<std::string>{"x", "x"}));
    tam->UnregisterForRawEvents(listener);
    EXPECT_EQ(subscriptions.made[0]->GetStatus(), zebbase::Status::Cancelled);
}

TEST(RawEventForwardRequest, CancelsASubscriptionWhoseLastListenerLeftBeforeItStarted)
{
    const auto listener = std::make_shared<IEventForwardRequest>();
    std::shared_ptr<FakeSubscription> subscription;
    std::thread leaving;
    std::atomic<bool> left{false};
    const auto tam = MakeManager([&](const std::shared_ptr<TransactionManager>& manager, std::uint32_t options) {
        subscription = std::make_shared<FakeSubscription>(options);
        // The listener leaves once the manager lets go of its lock, and only then does the subscription start.
        subscription->beforeStart = [&left] {
            while (!left)
                std::this_thread::yield();
        };
        leaving = std::thread([&left, manager, listener] {
            manager->UnregisterForRawEvents(listener);
            left = true;
        });
        return subscription;
    });
    tam->RegisterForRawEvents(listener, 0);
    leaving.join();
    ASSERT_NE(subscription, nullptr);
    EXPECT_EQ(subscription->GetStatus(), zebbase::Status::Cancelled);
}

TEST(RawEventForwardRequest, LeavesNoSubscriptionRunningWhenListenersComeAndGoAtOnce)
{
    Subscriptions subscriptions;
    const auto tam = MakeManager(subscriptions.Factory());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&tam] {
            for (int i = 0; i < 200; ++i) {
                const auto listener = std::make_shared<RawEventForwardRequest>(tam, 0);
                listener->Start([](const std::shared_ptr<zebbase::IRequest>&) {});
                listener->Cancel();
            }
        });
    for (auto& thread : threads)
        thread.join();
    const std::scoped_lock lock(subscriptions.mutex);
    EXPECT_FALSE(subscriptions.made.empty());
    for (const auto& subscription : subscriptions.made)
        EXPECT_NE(subscription->GetStatus(), zebbase::Status::Running);
}

} // namespace
} // namespace ONVIF
