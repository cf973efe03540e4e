// One budget for the memory that clients make the service hold: input they have not finished
// (opening handshakes still arriving, messages and frames not yet complete), and output for
// them (replies and update passes while they are built, and what the socket has not taken
// yet). A connection whose holding would take the total past the budget makes room by ending
// connections, those that hold the most of both kinds together first, so that a client
// streaming a huge message, or leaving a huge reply unread, is the one to lose, not one that
// sends a small request and reads its answer.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include <boost/intrusive/list.hpp>

#include "websocket/core/error.hpp"

namespace tarnvale::websocket {

class MemoryBudget;

// What one connection holds of the budget, input and output apart. Without a budget it
// counts nothing and is never ended. Movable: the budget finds it where it was moved to.
class MemoryAccount {
 public:
  MemoryAccount() = default;
  explicit MemoryAccount(std::shared_ptr<MemoryBudget> budget);
  MemoryAccount(MemoryAccount&& other) noexcept;
  MemoryAccount& operator=(MemoryAccount&& other) noexcept;
  ~MemoryAccount();

  // Holds `bytes` of input, or of output, instead of what it held of that kind. Past the
  // limit, accounts are ended, those that hold the most in all first, until the total fits:
  // false when this one is among them (or was ended before). An ended account holds nothing
  // and counts nothing more.
  bool hold_input(std::size_t bytes) { return hold(input_, bytes); }
  bool hold_output(std::size_t bytes) { return hold(output_, bytes); }
  // Gives back all it holds of both kinds.
  void release() {
    (void)hold_input(0);
    (void)hold_output(0);
  }
  std::size_t input() const { return input_; }
  std::size_t output() const { return output_; }
  std::size_t held() const { return input_ + output_; }
  bool ended() const { return ended_; }
  // Why the account was ended, named after the kind it held the most of then: "Space limit
  // exceeded: Unfinished input over the service's budget: <total> > <limit>", or "… Unsent
  // output over …".
  Error refusal() const;
  // Called when another account's holding ends this one, so that its owner lets go of what
  // it holds and ends the connection. The caller of a refused hold does that itself.
  void on_ended(std::function<void()> end) { on_ended_ = std::move(end); }

 private:
  friend class MemoryBudget;
  bool hold(std::size_t& kind, std::size_t bytes);
  // Gives back what the account holds and marks it ended; `notify` calls on_ended().
  void end(std::size_t total, bool notify);

  std::shared_ptr<MemoryBudget> budget_;
  // Its place in the budget's accounts while it has a budget; it leaves them as it goes.
  boost::intrusive::list_member_hook<boost::intrusive::link_mode<boost::intrusive::auto_unlink>> hook_;
  std::size_t input_ = 0;
  std::size_t output_ = 0;
  bool ended_ = false;
  bool ended_for_output_ = false;
  std::size_t ended_total_ = 0;
  std::function<void()> on_ended_;
};

// The limit for all accounts together, given by the service (server/detail/memory_budget_size.hpp
// sizes it), and the accounts that hold of it.
class MemoryBudget {
 public:
  explicit MemoryBudget(std::size_t limit) : limit_(limit) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  std::size_t limit() const { return limit_; }
  // What the accounts hold together.
  std::size_t held() const { return held_; }

 private:
  friend class MemoryAccount;
  // Ends the accounts that hold the most until the total fits; `total` is the figure that
  // passed the limit, for their error. All but `asking` are told.
  void make_room(std::size_t total, const MemoryAccount& asking);

  std::size_t limit_;
  std::size_t held_ = 0;
  boost::intrusive::list<
      MemoryAccount, boost::intrusive::member_hook<MemoryAccount, decltype(MemoryAccount::hook_), &MemoryAccount::hook_>,
      boost::intrusive::constant_time_size<false>>
      accounts_;
};

}  // namespace tarnvale::websocket
