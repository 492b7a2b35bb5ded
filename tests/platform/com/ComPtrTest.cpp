/*
 * Checks the reference counting of ComPtr and ComObject by running one operation at a time and
 * reading the count right after it. The ComPtr tests aim pointers at stack objects, so a missed or
 * doubled Release shows up as a wrong number. The ComObject test uses a self-deleting object and
 * watches ComModule's live count relative to a starting value. Statement order matters, since each
 * expected count builds on the references taken and dropped before it.
 */
#include "platform/com/ComPtr.h"

#include <gtest/gtest.h>

#include "platform/com/ComObject.h"
#include "tests/platform/com/plugin/ComTestObject.h"

namespace {

// An object that only counts: it is never deleted, so the count stays observable.
class CountingObject : public IComTestObject {
 public:
  // Clears *ppv before the IID check, so a refused query leaves null, and calls AddRef just on
  // success; the As tests below rely on both.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IComTestObject) return E_NOINTERFACE;
    *ppv = static_cast<IComTestObject*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT Add(LONG a, LONG b, LONG* sum) override {
    *sum = a + b;
    return S_OK;
  }
  HRESULT GetModuleObjectCount(LONG* count) override { return E_NOTIMPL; }

  // Starts at zero, not one, so the first ComPtr built from the raw address brings it to 1.
  ULONG refs = 0;
};

TEST(ComPtrTest, CopyMoveAndAssignKeepTheCountRight) {
  CountingObject a, b;
  {
    ComPtr<IComTestObject> p(&a);
    EXPECT_EQ(a.refs, 1u);
    ComPtr<IComTestObject> copy(p);
    EXPECT_EQ(a.refs, 2u);
    // A move transfers the reference: the count stays 2 and the source ends up empty.
    ComPtr<IComTestObject> moved(std::move(copy));
    EXPECT_EQ(a.refs, 2u);
    EXPECT_FALSE(copy);

    moved = &b;  // releases a, adds b
    EXPECT_EQ(a.refs, 1u);
    EXPECT_EQ(b.refs, 1u);
    moved = p;
    EXPECT_EQ(a.refs, 2u);
    EXPECT_EQ(b.refs, 0u);
    moved = moved;  // self-assignment changes nothing
    EXPECT_EQ(a.refs, 2u);
    p = std::move(moved);  // p's old reference to a is released, moved's taken over
    EXPECT_EQ(a.refs, 1u);
    EXPECT_FALSE(moved);

    ComPtr<IUnknown> base(p);  // converting copy
    EXPECT_EQ(a.refs, 2u);
    base = nullptr;
    EXPECT_EQ(a.refs, 1u);
  }
  EXPECT_EQ(a.refs, 0u);
}

TEST(ComPtrTest, AttachDetachResetAndOutParameters) {
  CountingObject a, b;
  ComPtr<IComTestObject> p;
  a.AddRef();    // a reference the caller owns...
  p.Attach(&a);  // ...handed over without AddRef
  EXPECT_EQ(a.refs, 1u);
  // Detach hands the reference to the caller without a Release, so raw has to go back into p for
  // the count to reach zero later.
  IComTestObject* raw = p.Detach();
  EXPECT_EQ(raw, &a);
  EXPECT_EQ(a.refs, 1u);
  EXPECT_FALSE(p);
  p.Attach(raw);

  // An out-parameter on a set pointer: the old reference is released first.
  IComTestObject** out = p.ReleaseAndGetAddressOf();
  EXPECT_EQ(a.refs, 0u);
  EXPECT_EQ(*out, nullptr);
  // out is the address of p's own raw pointer, so the query stores b straight into p, and the
  // AddRef made by the query becomes p's reference.
  ASSERT_EQ(b.QueryInterface(IID_IComTestObject, reinterpret_cast<void**>(out)), S_OK);
  EXPECT_EQ(p.Get(), &b);
  EXPECT_EQ(b.refs, 1u);

  IComTestObject* copy = nullptr;
  EXPECT_EQ(p.CopyTo(&copy), S_OK);
  EXPECT_EQ(copy, &b);
  EXPECT_EQ(b.refs, 2u);
  copy->Release();
  EXPECT_EQ(p.CopyTo(nullptr), E_POINTER);

  p.Reset();
  EXPECT_EQ(b.refs, 0u);
  p.Reset();  // on an empty pointer: nothing
}

TEST(ComPtrTest, AsQueriesThroughTheInterfaceIid) {
  CountingObject a;
  ComPtr<IUnknown> unknown(static_cast<IUnknown*>(&a));
  ComPtr<IComTestObject> typed;
  EXPECT_EQ(unknown.As(&typed), S_OK);
  EXPECT_EQ(a.refs, 2u);
  LONG sum = 0;
  typed->Add(2, 40, &sum);
  EXPECT_EQ(sum, 42);

  ComPtr<IPersist> persist = unknown.As<IPersist>();
  // A failed query yields an empty pointer and takes no reference, so the count stays 2, for
  // unknown and typed.
  EXPECT_FALSE(persist);
  EXPECT_EQ(a.refs, 2u);
  ComPtr<IPersist> stale;
  EXPECT_EQ(typed.As(&stale), E_NOINTERFACE);
  EXPECT_FALSE(stale);

  ComPtr<IComTestObject> viaMacro;
  EXPECT_EQ(unknown->QueryInterface(IID_PPV_ARGS(&viaMacro)), S_OK);
  EXPECT_EQ(viaMacro, typed);
  EXPECT_EQ(a.refs, 3u);

  ComPtr<IUnknown> empty;
  // There is no object to ask, yet the target is still cleared: typed gives up its reference to a.
  EXPECT_EQ(empty.As(&typed), E_POINTER);
  EXPECT_FALSE(typed);
}

TEST(ComPtrTest, Comparisons) {
  CountingObject a, b;
  ComPtr<IComTestObject> pa(&a), pa2(&a), pb(&b), none;
  EXPECT_TRUE(pa == pa2);
  EXPECT_TRUE(pa != pb);
  EXPECT_TRUE(none == nullptr);
  EXPECT_TRUE(pa != nullptr);
  EXPECT_TRUE(pa == &a);
  // Ordering follows the raw addresses, whichever of a and b lies lower.
  EXPECT_EQ(pa < pb, &a < &b);
  EXPECT_TRUE(static_cast<bool>(pa));
  EXPECT_FALSE(static_cast<bool>(none));
}

// ComObject: identity through IUnknown, the listed interfaces, deletion on the last
// Release and the module's live-object count.
class Persisted final : public ComObject<IComTestObject, IPersist> {
 public:
  HRESULT Add(LONG a, LONG b, LONG* sum) override { return E_NOTIMPL; }
  HRESULT GetModuleObjectCount(LONG* count) override { return E_NOTIMPL; }
  HRESULT GetClassID(CLSID* classId) override { return E_NOTIMPL; }
};

TEST(ComObjectTest, ImplementsIUnknownAndCountsInItsModule) {
  const LONG before = ComModule::LiveObjects();
  ComPtr<Persisted> object = MakeComObject<Persisted>();
  EXPECT_EQ(ComModule::LiveObjects(), before + 1);
  EXPECT_EQ(ComModule::CanUnloadNow(), S_FALSE);

  ComPtr<IPersist> persist;
  ComPtr<IComTestObject> typed;
  ASSERT_EQ(object.As(&persist), S_OK);
  ASSERT_EQ(object.As(&typed), S_OK);
  // Five pointers now share the object: object, persist, typed, u1 and u2. Resetting four of them
  // therefore leaves it alive.
  ComPtr<IUnknown> u1 = persist.As<IUnknown>(), u2 = typed.As<IUnknown>();
  EXPECT_EQ(u1, u2);  // one identity whatever interface is asked
  ComPtr<IClassFactory> none;
  EXPECT_EQ(object.As(&none), E_NOINTERFACE);
  EXPECT_EQ(object->QueryInterface(IID_IPersist, nullptr), E_POINTER);

  object.Reset();
  persist.Reset();
  typed.Reset();
  u1.Reset();
  EXPECT_EQ(ComModule::LiveObjects(), before + 1);
  u2.Reset();  // the last reference deletes the object
  EXPECT_EQ(ComModule::LiveObjects(), before);
}

}  // namespace
