// Opening a channel: the signature must be the one the drivers registered, the family's driver
// must be loaded, and a failed open leaves the handle slot null.
#include "simhost_test.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

namespace simtest {
namespace {

// One way to spoil a signature that is otherwise good. `what` labels the case and becomes part of
// the test name, `change` makes the damage, and `status` is the exact result the open must give.
struct Broken {
    const char *what;
    std::function<void(Signature &)> change;
    int status;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Broken. A failing case then shows its label instead of the raw bytes of the struct.
void PrintTo(const Broken &c, std::ostream *os) {
    *os << c.what;
}

class SignatureTest : public ::testing::TestWithParam<Broken> {};

// The signature starts out valid and gets a single change, so a refusal can be put down to that
// change. The handle starts as a non-null dummy: finding null afterwards proves that the failed
// open wrote to the slot.
TEST_P(SignatureTest, OpenIsRefusedAndSlotStaysNull) {
    TempState state;
    Signature s("solq");
    GetParam().change(s);
    vmk_MgmtUserHandle handle = reinterpret_cast<vmk_MgmtUserHandle>(0x1);
    EXPECT_EQ(vmk_MgmtUserInit(&s.sig, 0, &handle), GetParam().status);
    EXPECT_EQ(handle, nullptr);
}

// callbacks[i] starts with id 16 + i. Writing 16 to callbacks[1] therefore makes 16 appear twice
// and 17 not at all, and 20 in callbacks[3] replaces 19. Faults in the layout or vendor expect
// kPlatInvalid, while a driver name that matches nothing expects kPlatNoSuchInterface. The memset
// cases fill the whole field, which leaves no terminator in it.
INSTANTIATE_TEST_SUITE_P(
    Mismatch, SignatureTest,
    ::testing::Values(
        Broken{"revision", [](Signature &s) { s.sig.version = 0x01000313; }, kPlatInvalid},
        Broken{"vendor", [](Signature &s) { std::strcpy(s.sig.vendor.string, "Vorka Corp"); },
               kPlatInvalid},
        Broken{
            "vendor without NUL",
            [](Signature &s) { std::memset(s.sig.vendor.string, 'V', sizeof s.sig.vendor.string); },
            kPlatInvalid},
        Broken{"three callbacks", [](Signature &s) { s.sig.numCallbacks = 3; }, kPlatInvalid},
        Broken{"no callback table", [](Signature &s) { s.sig.callbacks = nullptr; }, kPlatInvalid},
        Broken{"callback id 20", [](Signature &s) { s.callbacks[3].callbackId = 20; },
               kPlatInvalid},
        Broken{"callback 16 twice", [](Signature &s) { s.callbacks[1].callbackId = 16; },
               kPlatInvalid},
        Broken{"user-side location",
               [](Signature &s) { s.callbacks[0].location = VMK_MGMT_CALLBACK_USER; },
               kPlatInvalid},
        Broken{"asynchronous", [](Signature &s) { s.callbacks[2].synchronous = 0; }, kPlatInvalid},
        Broken{"three parameters", [](Signature &s) { s.callbacks[1].numParms = 3; }, kPlatInvalid},
        Broken{"buffer passed in only",
               [](Signature &s) { s.callbacks[0].parmTypes[1] = VMK_MGMT_PARMTYPE_IN; },
               kPlatInvalid},
        Broken{"4-byte device id", [](Signature &s) { s.callbacks[0].parmSizes[0] = 4; },
               kPlatInvalid},
        Broken{"callback 16 declared with 3008 bytes",
               [](Signature &s) { s.callbacks[0].parmSizes[1] = 3008; }, kPlatInvalid},
        Broken{"callback 19 declared with 5000 bytes",
               [](Signature &s) { s.callbacks[3].parmSizes[1] = 5000; }, kPlatInvalid},
        Broken{"a third parameter size", [](Signature &s) { s.callbacks[2].parmSizes[2] = 8; },
               kPlatInvalid},
        Broken{"unknown driver",
               [](Signature &s) { std::strcpy(s.sig.name.string, "qlnx_DrvMgmtToKernel"); },
               kPlatNoSuchInterface},
        Broken{"name without suffix", [](Signature &s) { std::strcpy(s.sig.name.string, "solq"); },
               kPlatNoSuchInterface},
        Broken{"name without NUL",
               [](Signature &s) { std::memset(s.sig.name.string, 's', sizeof s.sig.name.string); },
               kPlatNoSuchInterface}),
    [](const ::testing::TestParamInfo<Broken> &info) {
        // Test names may hold only letters, digits and underscores, so "vendor without NUL"
        // becomes "vendor_without_NUL". Two labels that differ only in punctuation would collide.
        std::string name;
        for (const char *c = info.param.what; *c != '\0'; ++c) {
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        return name;
    });

TEST(Open, TheToolsSignatureOpensEveryLoadedFamilyWithDistinctHandles) {
    // Declared before the channels because it sets the path they open, and because locals are
    // destroyed in reverse order: the channels close before the folder is removed.
    TempState state;
    Channel tolvn("tolvn"), pirk("pirk"), solq("solq"), tolvnEns("tolvn-ens");
    for (const Channel *c : {&tolvn, &pirk, &solq, &tolvnEns}) {
        EXPECT_EQ(c->openStatus(), 0);
        EXPECT_NE(c->handle(), nullptr);
    }
    EXPECT_NE(tolvn.handle(), solq.handle());
    EXPECT_NE(pirk.handle(), tolvnEns.handle());
}

TEST(Open, CallbacksMayBeDescribedInAnyOrder) {
    TempState state;
    Signature s("tolvn");
    // Id 19 now comes first and 16 last, each still with its own buffer size, so entries have to
    // be matched by id and not by position.
    std::swap(s.callbacks[0], s.callbacks[3]);
    vmk_MgmtUserHandle handle = nullptr;
    ASSERT_EQ(vmk_MgmtUserInit(&s.sig, 0, &handle), 0);
    vmk_MgmtUserDestroy(handle);
}

TEST(Open, UnloadedFamilyFailsWithItsConfiguredStatus) {
    TempState state;
    {
        Channel marvek("marvek"), marvekEns("marvek-ens");
        EXPECT_EQ(marvek.openStatus(), kPlatNoSuchInterface);
        EXPECT_EQ(marvek.handle(), nullptr);
        EXPECT_EQ(marvekEns.openStatus(), kPlatNoSuchInterface);
    }
    // editDemo opens and closes a loaded family before it edits, so the two opens below read the
    // edited file.
    state.editDemo([](Json &j) {
        j["families"]["solq"] = {{"loaded", false}, {"open_status", 1}};
        // An open_status beside loaded = true has no effect: marvek is given 2 here and still
        // opens with 0.
        j["families"]["marvek"] = {{"loaded", true}, {"open_status", 2}};
    });
    Channel solq("solq"), marvek("marvek");
    EXPECT_EQ(solq.openStatus(), 1);
    EXPECT_EQ(marvek.openStatus(), 0);
}

TEST(Open, NullSignatureOrSlotIsABadAddress) {
    TempState state;
    Signature s("solq");
    vmk_MgmtUserHandle handle = reinterpret_cast<vmk_MgmtUserHandle>(0x1);
    // Even without a signature the slot is set to null, so a caller that looks only at the handle
    // sees the failure.
    EXPECT_EQ(vmk_MgmtUserInit(nullptr, 0, &handle), kPlatBadAddress);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(vmk_MgmtUserInit(&s.sig, 0, nullptr), kPlatBadAddress);
}

} // namespace
} // namespace simtest
