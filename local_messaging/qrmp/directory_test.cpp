/*
 * Checks Directory with test classes that take their id from a template argument. It covers
 * negative and maximum int8_t ids, absent ids, and a second class claiming id 5.
 */
#include "local_messaging/qrmp/directory.h"

#include <gtest/gtest.h>

namespace {

template <int8_t Id>
class Numbered : public qrmp::AMessage {
public:
    static constexpr int8_t id = Id;
    int8_t messageId() const override { return Id; }
};

// Claims an id that another class has already.
class Replacement : public qrmp::AMessage {
public:
    static constexpr int8_t id = 5;
    int8_t messageId() const override { return id; }
};

} // namespace

TEST(Directory, FindsTheFactoryOfEachIdAndTheLastOneAddedUnderAnId)
{
    qrmp::Directory directory;
    EXPECT_EQ(directory.find(5), nullptr);
    // -1 and 127 cover the negative side and the top of int8_t.
    directory.addAll<Numbered<5>, Numbered<-1>, Numbered<127>>();
    for (int8_t id : {5, -1, 127}) {
        SCOPED_TRACE(static_cast<int>(id));
        const qrmp::AMessageFactory* factory = directory.find(id);
        ASSERT_NE(factory, nullptr);
        EXPECT_EQ(factory->messageId(), id);
        EXPECT_EQ(factory->create()->messageId(), id);
    }
    EXPECT_EQ(directory.find(6), nullptr);
    EXPECT_EQ(directory.find(-128), nullptr);

    // This overwrites Numbered<5>'s entry, so find(5) now creates a Replacement.
    directory.add(&qrmp::factoryOf<Replacement>());
    EXPECT_EQ(directory.find(5), &qrmp::factoryOf<Replacement>());
    EXPECT_NE(dynamic_cast<Replacement*>(directory.find(5)->create().get()), nullptr);
}
