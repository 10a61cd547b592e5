// Bounded channels: order, back-pressure, close on the last sender, failure on the last receiver.
#include "engine/pipeline/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/platform/testing/await_state.h"

namespace quendry::pipeline {
namespace {

// Waits until `n` threads are blocked in the channel; a failure once a minute has passed.
template <class T>
void await_blocked(const Sender<T>& tx, size_t n) {
  EXPECT_TRUE(testing::await_state([&] { return tx.blocked() >= n; }))
      << "fewer than " << n << " threads blocked in the channel after a minute";
}

TEST(ChannelTest, DeliversInOrderAndEndsWhenEverySenderIsGone) {
  auto [tx, rx] = make_channel<int>(4);
  auto tx2 = tx.clone();
  for (int v : {1, 2, 3}) ASSERT_TRUE(tx.send(v));
  tx.reset();
  ASSERT_TRUE(tx2.send(4));
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.recv(), 2);
  EXPECT_EQ(rx.recv(), 3);
  EXPECT_EQ(rx.recv(), 4);
  std::thread closer([&] {
    await_blocked(tx2, 1);  // the receiver below
    tx2.reset();
  });
  EXPECT_EQ(rx.recv(), std::nullopt);  // waits until the last sender leaves
  closer.join();
}

TEST(ChannelTest, FullChannelHoldsTheSenderUntilRoom) {
  auto [tx, rx] = make_channel<int>(2);
  ASSERT_TRUE(tx.send(1));
  ASSERT_TRUE(tx.send(2));
  std::atomic<bool> sent{false};
  std::thread t([&, &tx = tx] {
    EXPECT_TRUE(tx.send(3));
    sent = true;
  });
  await_blocked(tx, 1);
  EXPECT_FALSE(sent.load());
  EXPECT_EQ(rx.recv(), 1);
  t.join();
  EXPECT_TRUE(sent.load());
}

TEST(ChannelTest, SendFailsOnceEveryReceiverIsGoneEvenWhileWaiting) {
  auto [tx, rx] = make_channel<int>(1);
  ASSERT_TRUE(tx.send(1));
  std::thread t([&, &tx = tx] { EXPECT_FALSE(tx.send(2)); });  // blocked: channel full
  await_blocked(tx, 1);
  rx.reset();
  t.join();
  EXPECT_TRUE(tx.disconnected());
  EXPECT_FALSE(tx.send(3));
}

TEST(ChannelTest, RendezvousSendReturnsOnlyWhenTaken) {
  auto [tx, rx] = make_channel<int>(0);
  std::atomic<bool> sent{false};
  std::thread t([&, &tx = tx] {
    EXPECT_TRUE(tx.send(7));
    sent = true;
  });
  await_blocked(tx, 1);  // waiting for its value to be taken
  EXPECT_FALSE(sent.load());
  EXPECT_EQ(rx.recv(), 7);
  t.join();
  EXPECT_TRUE(sent.load());
}

}  // namespace
}  // namespace quendry::pipeline
