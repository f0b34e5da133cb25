#include "core/event_dispatcher.h"

#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/event_args.h"

namespace {

using Ostrel::EventArgs;
using Ostrel::EventDispatcher;
using Listener = Ostrel::IEventDispatcher::Listener;

// Records the names of the listeners called, in order.
struct Calls {
  std::vector<std::string> names;
  Listener Make(const std::string& name) {
    return [this, name](EventArgs&) { names.push_back(name); };
  }
  std::vector<std::string> Take() { return std::exchange(names, {}); }
};

struct Owner {
  int handled = 0;
  void Handle(EventArgs&) { ++handled; }
};

int ownerA = 0;
int ownerB = 0;

TEST(EventDispatcher, CallsInPriorityOrderAndIgnoresDuplicates) {
  EventDispatcher d;
  Calls calls;
  const Listener l1 = calls.Make("L1"), l2 = calls.Make("L2"), l3 = calls.Make("L3"), l4 = calls.Make("L4");
  d.On("e", l1, &ownerA, 0).On("e", l2, &ownerA, 5).On("e", l3, &ownerA, 5).On("e", l4, &ownerA, -1);
  // A duplicate keeps the first registration's place, priority and (missing) once flag.
  d.On("e", l1, &ownerA, 10, true);
  d.DispatchEventWith("e");
  EXPECT_EQ(calls.Take(), (std::vector<std::string>{"L2", "L3", "L1", "L4"}));
  d.DispatchEventWith("e");
  EXPECT_EQ(calls.Take(), (std::vector<std::string>{"L2", "L3", "L1", "L4"}));

  // The same listener with another owner is another entry.
  d.On("e", l4, &ownerB, -1);
  d.DispatchEventWith("e");
  EXPECT_EQ(calls.Take(), (std::vector<std::string>{"L2", "L3", "L1", "L4", "L4"}));
}

TEST(EventDispatcher, BoundMethodsCompareByObjectAndMethod) {
  EventDispatcher d;
  Owner a, b;
  d.On("e", Listener::Bind<&Owner::Handle>(&a), &a);
  d.On("e", Listener::Bind<&Owner::Handle>(&a), &a);  // duplicate
  d.On("e", Listener::Bind<&Owner::Handle>(&b), &b);
  d.DispatchEventWith("e");
  EXPECT_EQ(a.handled, 1);
  EXPECT_EQ(b.handled, 1);

  d.Off("e", Listener::Bind<&Owner::Handle>(&a), &b);  // wrong owner: nothing removed
  d.Off("e", Listener::Bind<&Owner::Handle>(&a), &a);
  d.DispatchEventWith("e");
  EXPECT_EQ(a.handled, 1);
  EXPECT_EQ(b.handled, 2);
}

TEST(EventDispatcher, OnceEntriesAndTheStopFlag) {
  EventDispatcher d;
  Calls calls;
  const Listener stopper = [&](EventArgs& ev) {
    calls.names.push_back("stop");
    ev.StopImmediatePropagation();
  };
  d.Once("e", stopper, &ownerA, 10);
  d.Once("e", calls.Make("behind"), &ownerA, 0);

  // The stopping once-entry is removed; the once-entry behind it was not reached and stays.
  d.DispatchEventWith("e");
  EXPECT_EQ(calls.Take(), (std::vector<std::string>{"stop"}));
  d.DispatchEventWith("e");
  EXPECT_EQ(calls.Take(), (std::vector<std::string>{"behind"}));
  d.DispatchEventWith("e");
  EXPECT_TRUE(calls.Take().empty());
  EXPECT_TRUE(d.HasEventListener("e"));  // the list stays, empty

  // An event that arrives already stopped reaches exactly one entry.
  d.On("e", calls.Make("first"), &ownerA).On("e", calls.Make("second"), &ownerA);
  EventArgs ev("e");
  ev.IsPropagationImmediateStopped = true;
  d.DispatchEvent(ev);
  EXPECT_EQ(calls.Take(), (std::vector<std::string>{"first"}));
}

TEST(EventDispatcher, NullOwnersAndNullListenersAreEntriesLikeAnyOther) {
  EventDispatcher d;
  Calls calls;
  const Listener l = calls.Make("L");
  d.Once("e", nullptr, nullptr, 5).On("e", l, nullptr);
  d.DispatchEventWith("e");
  EXPECT_EQ(calls.Take(), (std::vector<std::string>{"L"}));
  d.Off("e", l, nullptr);
  d.DispatchEventWith("e");
  EXPECT_TRUE(calls.Take().empty());
}

TEST(EventDispatcher, ListenersAddedOrRemovedDuringADelivery) {
  EventDispatcher d;
  Calls calls;
  const Listener late = calls.Make("late");
  const Listener added = calls.Make("added");
  const Listener changer = [&](EventArgs&) {
    calls.names.push_back("changer");
    d.On("e", added, &ownerA, 100);
    d.Off("e", late, &ownerA);
  };
  d.On("e", changer, &ownerA, 10).On("e", late, &ownerA, 0);

  // The snapshot holds the removed listener and not the added one.
  d.DispatchEventWith("e");
  EXPECT_EQ(calls.Take(), (std::vector<std::string>{"changer", "late"}));
  d.DispatchEventWith("e");
  EXPECT_EQ(calls.Take(), (std::vector<std::string>{"added", "changer"}));
}

// Two deliveries walk the list at once (one nested in the other) while listeners change it:
// each sees the list as it stood when it began, and the changes reach the next delivery.
TEST(EventDispatcher, ChangesDuringNestedDeliveriesReachOnlyLaterOnes) {
  EventDispatcher d;
  Calls calls;
  const Listener a = calls.Make("a"), b = calls.Make("b"), c = calls.Make("c");
  const Listener added = calls.Make("added");
  int depth = 0;
  const Listener nester = [&](EventArgs&) {
    calls.names.push_back("nester");
    if (depth++ > 0) return;
    d.Off("e", a, &ownerA);          // the outer delivery walks on over a copy
    d.On("e", added, &ownerA, -5);
    d.DispatchEventWith("e");        // sees the changed list
    d.Off("e", b, &ownerA);          // the inner walk ended: changed in place
  };
  d.On("e", nester, &ownerA, 10).On("e", a, &ownerA).On("e", b, &ownerA).On("e", c, &ownerA);
  d.DispatchEventWith("e");
  EXPECT_EQ(calls.Take(), (std::vector<std::string>{"nester", "nester", "b", "c", "added", "a", "b", "c"}));
  d.DispatchEventWith("e");
  EXPECT_EQ(calls.Take(), (std::vector<std::string>{"nester", "c", "added"}));
}

// Duplicates are found through an index of the entries' identities, which must follow every
// removal: a removed entry may be registered again, a kept one stays a duplicate.
TEST(EventDispatcher, DuplicateIndexFollowsRemovals) {
  EventDispatcher d;
  Calls calls;
  Owner owner;
  const Listener l1 = calls.Make("l1"), l2 = calls.Make("l2");
  const Listener bound = Listener::Bind<&Owner::Handle>(&owner);
  d.On("e", l1, &ownerA).On("e", l2, &ownerA).On("e", bound, &owner).On("e", l1, &ownerB);
  d.Off("e", l1, &ownerA);
  d.On("e", l2, &ownerA, 50);   // still registered: ignored
  d.On("e", l1, &ownerA, 20);   // removed before: a new entry in front
  d.On("e", l1, &ownerA, 30);   // now a duplicate again
  d.OffAllCaller(&owner);
  d.On("e", bound, &owner, 40);  // registered again after OffAllCaller
  d.DispatchEventWith("e");
  EXPECT_EQ(calls.Take(), (std::vector<std::string>{"l1", "l2", "l1"}));
  EXPECT_EQ(owner.handled, 1);
  d.Once("e", l2, &ownerB);
  d.DispatchEventWith("e");      // the once-entry leaves and its identity with it
  d.On("e", l2, &ownerB);
  d.DispatchEventWith("e");
  EXPECT_EQ(calls.Take(), (std::vector<std::string>{"l1", "l2", "l1", "l2", "l1", "l2", "l1", "l2"}));
}

TEST(EventDispatcher, NestedDeliveryRemovesTheOnceEntriesTheOuterOneHasReached) {
  EventDispatcher d;
  Calls calls;
  const Listener once = calls.Make("once");
  const Listener nester = [&](EventArgs&) {
    calls.names.push_back("nester");
    d.DispatchEventWith("inner");
    // The inner delivery's end has already removed "once", so it can be registered again,
    // now as a lasting entry that the outer delivery's end no longer touches.
    d.On("outer", once, &ownerA, 10);
  };
  d.Once("outer", once, &ownerA, 10).On("outer", nester, &ownerA, 0).On("inner", calls.Make("inner"), &ownerA);

  d.DispatchEventWith("outer");
  EXPECT_EQ(calls.Take(), (std::vector<std::string>{"once", "nester", "inner"}));
  d.DispatchEventWith("outer");
  EXPECT_EQ(calls.Take(), (std::vector<std::string>{"once", "nester", "inner"}));
}

TEST(EventDispatcher, ThrowingListenerDoesNotLetEarlierOnceEntriesRunAgain) {
  EventDispatcher d;
  Calls calls;
  bool fail = true;
  const Listener thrower = [&](EventArgs&) {
    calls.names.push_back("thrower");
    if (fail) throw std::runtime_error("listener failed");
  };
  d.Once("e", calls.Make("once"), &ownerA, 10).Once("e", thrower, &ownerA, 5).On("e", calls.Make("behind"), &ownerA);

  EXPECT_THROW(d.DispatchEventWith("e"), std::runtime_error);
  EXPECT_EQ(calls.Take(), (std::vector<std::string>{"once", "thrower"}));

  // The once-entry that ran is gone; the thrower was never done and is called again.
  fail = false;
  d.DispatchEventWith("e");
  EXPECT_EQ(calls.Take(), (std::vector<std::string>{"thrower", "behind"}));
  d.DispatchEventWith("e");
  EXPECT_EQ(calls.Take(), (std::vector<std::string>{"behind"}));
}

TEST(EventDispatcher, OffAllVariants) {
  EventDispatcher d;
  Calls calls;
  Owner other;
  const Listener a = calls.Make("a"), b = calls.Make("b");
  d.On("a", a, &ownerA).On("b", b, &ownerA).On("b", a, &other);

  d.OffAll("other");
  EXPECT_TRUE(d.HasEventListener("a"));
  EXPECT_TRUE(d.HasEventListener("b"));
  EXPECT_FALSE(d.HasEventListener("other"));

  // OffAllCaller empties the owner's entries and keeps the lists.
  d.OffAllCaller(&ownerA);
  EXPECT_TRUE(d.HasEventListener("a"));
  d.DispatchEventWith("a");
  d.DispatchEventWith("b");
  EXPECT_EQ(calls.Take(), (std::vector<std::string>{"a"}));  // other's entry on "b"

  d.On("a", a, &ownerA);
  d.OffAll("a");
  EXPECT_FALSE(d.HasEventListener("a"));
  EXPECT_TRUE(d.HasEventListener("b"));
  d.OffAll();
  EXPECT_FALSE(d.HasEventListener("b"));
  d.DispatchEventWith("b");
  EXPECT_TRUE(calls.Take().empty());
}

TEST(EventDispatcher, WhatTheDispatchingCodeSeesAfterADelivery) {
  EventDispatcher d;
  std::shared_ptr<EventArgs> kept;
  const Listener l = [&](EventArgs& ev) {
    EXPECT_EQ(ev.Sender, &d);
    EXPECT_EQ(std::any_cast<int>(ev.Data), 7);
    ev.SetTransmitData(std::string("back"));
    ev.StopImmediatePropagation();
    kept = ev.weak_from_this().lock();  // empty for an event on the stack
  };
  d.On("e", l, &ownerA);

  EXPECT_TRUE(d.DispatchEventWith("none", 1));
  EXPECT_TRUE(d.DispatchEventWith("e", 7));
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->Data.has_value());
  EXPECT_FALSE(kept->IsPropagationImmediateStopped);
  EXPECT_EQ(std::any_cast<std::string>(kept->TransmitData), "back");

  kept.reset();
  EventArgs::DispatchEvent(d, "e", 7);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->Type, "e");
  EXPECT_FALSE(kept->Data.has_value());
  EXPECT_FALSE(kept->IsPropagationImmediateStopped);

  // DispatchEvent(ev) leaves the event as the listeners left it.
  EventArgs ev("e", 7);
  d.DispatchEvent(ev);
  EXPECT_EQ(std::any_cast<int>(ev.Data), 7);
  EXPECT_TRUE(ev.IsPropagationImmediateStopped);
  EXPECT_EQ(std::any_cast<std::string>(ev.TransmitData), "back");
  EventArgs::Release(ev);
  EXPECT_FALSE(ev.Data.has_value());
  EXPECT_FALSE(ev.IsPropagationImmediateStopped);
  EXPECT_EQ(ev.Sender, &d);
  EXPECT_EQ(ev.Type, "e");
  EXPECT_TRUE(ev.TransmitData.has_value());
}

// A dispatcher used as a member or base of an object that one of its own listeners
// destroys: the delivery ends with that listener and touches nothing of the dispatcher.
TEST(EventDispatcher, ListenerMayDestroyTheDispatcherThatDeliversToIt) {
  Calls calls;
  auto d = std::make_unique<EventDispatcher>();
  const Listener destroyer = [&](EventArgs&) {
    calls.names.push_back("destroyer");
    d.reset();
  };
  d->Once("e", calls.Make("once"), &ownerA, 10).On("e", destroyer, &ownerA, 5).On("e", calls.Make("behind"), &ownerA);
  d->DispatchEventWith("e");
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(calls.Take(), (std::vector<std::string>{"once", "destroyer"}));

  // The same when the destroying listener throws.
  d = std::make_unique<EventDispatcher>();
  const Listener throwingDestroyer = [&](EventArgs&) {
    d.reset();
    throw std::runtime_error("listener failed");
  };
  d->Once("e", calls.Make("once"), &ownerA, 10).On("e", throwingDestroyer, &ownerA);
  EXPECT_THROW(d->DispatchEventWith("e"), std::runtime_error);
  EXPECT_EQ(d, nullptr);
}

// An owner kept alive only by the captures of its listeners, whose destructor unsubscribes
// and subscribes again on the same dispatcher while its entries are being removed.
struct SelfUnsubscriber {
  EventDispatcher* d = nullptr;
  int* destroyed = nullptr;
  ~SelfUnsubscriber() {
    d->OffAllCaller(this);
    d->On("late", [](EventArgs&) {}, this);
    ++*destroyed;
  }
};

TEST(EventDispatcher, RemovedEntriesMayReleaseOwnersThatUseTheDispatcher) {
  EventDispatcher d;
  int destroyed = 0;
  auto subscribe = [&](const std::string& type) {
    auto owner = std::make_shared<SelfUnsubscriber>();
    owner->d = &d;
    owner->destroyed = &destroyed;
    d.On(type, [owner](EventArgs&) {}, owner.get()).On(type, [owner](EventArgs&) {}, owner.get());
  };
  for (const char* type : {"a", "b", "c"}) subscribe(type);
  d.OffAll();
  EXPECT_EQ(destroyed, 3);
  EXPECT_TRUE(d.HasEventListener("late"));  // registered by the destructors after the removal

  subscribe("a");
  subscribe("a");
  d.OffAll("a");
  EXPECT_EQ(destroyed, 5);
  EXPECT_FALSE(d.HasEventListener("a"));

  // A keyed listener removed with Off releases its owner inside the removal.
  static const char tag = 0;
  auto owner = std::make_shared<SelfUnsubscriber>();
  owner->d = &d;
  owner->destroyed = &destroyed;
  SelfUnsubscriber* const raw = owner.get();
  Calls calls;
  d.On("k", Listener::Keyed(raw, &tag, [owner](EventArgs&) {}), raw).On("k", calls.Make("behind"), &ownerA);
  d.On("k", calls.Make("behind too"), &ownerB);
  owner.reset();
  d.Off("k", Listener::Keyed(raw, &tag, [](EventArgs&) {}), raw);
  EXPECT_EQ(destroyed, 6);
  d.DispatchEventWith("k");
  EXPECT_EQ(calls.Take(), (std::vector<std::string>{"behind", "behind too"}));

  // The same when the dispatcher itself goes and takes the last reference with it.
  {
    EventDispatcher scoped;
    auto last = std::make_shared<SelfUnsubscriber>();
    last->d = &scoped;
    last->destroyed = &destroyed;
    scoped.On("x", [last](EventArgs&) {}, last.get()).On("y", calls.Make("y"), &ownerA);
  }
  EXPECT_EQ(destroyed, 7);
}

struct ScoreArgs : EventArgs {
  int score = 0;
};

TEST(EventArgs, CreateMakesANewObjectOfTheClassEachTime) {
  auto a = EventArgs::Create<ScoreArgs>("score");
  auto b = EventArgs::Create<ScoreArgs>("score");
  EXPECT_NE(a, b);
  EXPECT_EQ(a->Type, "score");
  EXPECT_EQ(a->Sender, nullptr);
  EXPECT_FALSE(a->IsPropagationImmediateStopped);
}

}  // namespace
