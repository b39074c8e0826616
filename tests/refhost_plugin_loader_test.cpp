// Loading a plug-in library: the real one, a missing file, and a library without the
// entry points.
#include <gtest/gtest.h>

#include "refhost/plugin_loader.h"

namespace refhost {
namespace {

TEST(RefhostPluginLoaderTest, LoadsThePluginAndResolvesBothEntryPoints) {
    PluginLoader loader;
    ASSERT_TRUE(loader.Load(FLVFF_PLUGIN_PATH)) << loader.error();
    EXPECT_TRUE(loader.createInstance());
    EXPECT_TRUE(loader.canUnload());
    EXPECT_EQ(loader.CanUnload(), QVR_OK);  // nothing made yet
    EXPECT_TRUE(loader.Unload());
    EXPECT_FALSE(loader.loaded());
    EXPECT_EQ(loader.CreateInstance(nullptr), QVR_UNEXPECTED);
}

// The library stays loaded while an object it made is alive.
TEST(RefhostPluginLoaderTest, UnloadWaitsForTheLastObject) {
    PluginLoader loader;
    ASSERT_TRUE(loader.Load(FLVFF_PLUGIN_PATH)) << loader.error();
    IUnknown* object = nullptr;
    ASSERT_EQ(loader.CreateInstance(&object), QVR_OK);
    ASSERT_TRUE(object);
    EXPECT_FALSE(loader.Unload());
    EXPECT_TRUE(loader.loaded());
    object->Release();
    EXPECT_TRUE(loader.Unload());
}

TEST(RefhostPluginLoaderTest, MissingLibraryOrEntryPointIsReported) {
    PluginLoader loader;
    EXPECT_FALSE(loader.Load("/nonexistent/libnothing.so"));
    EXPECT_NE(loader.error().find("/nonexistent/libnothing.so"), std::string::npos);
    EXPECT_FALSE(loader.loaded());

    // A real library that exports neither entry point.
    EXPECT_FALSE(loader.Load("libm.so.6"));
    EXPECT_NE(loader.error().find(QV_CREATE_INSTANCE_NAME), std::string::npos) << loader.error();
    EXPECT_FALSE(loader.loaded());
}

}  // namespace
}  // namespace refhost
