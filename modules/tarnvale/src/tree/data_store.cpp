#include "tree/data_store.hpp"

#include <utility>

#include <boost/intrusive/list.hpp>

namespace tarnvale::tree {

// Ticks are numbered consecutively, so the channel needs only the number of the last tick
// sent: a receiver's unreceived ticks are next..last, and the kept ones the 16 newest.
class TickChannel {
 public:
  void send(std::uint64_t tick) {
    last_ = tick;
    wake();
  }
  void close() {
    closed_ = true;
    wake();
  }
  std::uint64_t last() const { return last_; }
  bool closed() const { return closed_; }
  void add_waiter(TickReceiver& receiver) { waiters_.push_back(receiver); }

 private:
  using Waiters = boost::intrusive::list<
      TickReceiver,
      boost::intrusive::member_hook<TickReceiver, decltype(TickReceiver::waiting_), &TickReceiver::waiting_>,
      boost::intrusive::constant_time_size<false>>;

  // Rings exactly the receivers that wait, each once. A waker never runs its sleeper inline,
  // so the list changes only here while it is rung.
  void wake() {
    while (!waiters_.empty()) {
      TickReceiver& receiver = waiters_.front();
      waiters_.pop_front();
      receiver.waker_->wake();
    }
  }

  // The receivers whose wakers wait for the next tick; a receiver that is released leaves the
  // list by itself.
  Waiters waiters_;
  std::uint64_t last_ = 0;
  bool closed_ = false;
};

struct DataStore::Inner {
  Inner() : tree(std::make_shared<const DataTree>()), ticks(std::make_shared<TickChannel>()) {}
  ~Inner() { ticks->close(); }

  std::shared_ptr<const DataTree> tree;
  std::shared_ptr<TickChannel> ticks;
  bool ready = false;
};

TickReceiver::TickReceiver(std::shared_ptr<TickChannel> channel)
    : channel_(std::move(channel)), next_(channel_->last() + 1) {}

bool TickReceiver::ready() const { return next_ <= channel_->last() || channel_->closed(); }

std::optional<TickEvent> TickReceiver::try_recv() {
  const std::uint64_t last = channel_->last();
  if (next_ <= last) {
    const std::uint64_t unreceived = last - next_ + 1;
    if (unreceived > kTickCapacity) {
      // The oldest unreceived ticks were overwritten: report the loss and move to the
      // oldest tick still kept.
      next_ = last - kTickCapacity + 1;
      return TickLagged{unreceived - kTickCapacity};
    }
    return next_++;
  }
  if (channel_->closed()) return TickClosed{};
  return std::nullopt;
}

void TickReceiver::wake_on_tick(platform::Waker& waker) {
  waker_ = &waker;
  if (!waiting_.is_linked()) channel_->add_waiter(*this);
}

DataStore DataStore::create() { return DataStore(std::make_shared<Inner>()); }

void DataStore::publish_system(DataNode node) {
  auto tree = std::make_shared<DataTree>();
  tree->replace_system(std::move(node));
  inner_->tree = std::move(tree);
  inner_->ready = true;
  notify_tick();
}

void DataStore::notify_tick() {
  if (!inner_->ready) return;
  // The tick is numbered and sent whether or not a receiver exists.
  inner_->ticks->send(inner_->ticks->last() + 1);
}

TickReceiver DataStore::subscribe_ticks() const { return TickReceiver(inner_->ticks); }

std::shared_ptr<const DataTree> DataStore::snapshot_tree() const {
  if (!inner_->ready) return nullptr;
  return inner_->tree;
}

}  // namespace tarnvale::tree
