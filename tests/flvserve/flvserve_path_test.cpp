// Which names a play may open: only regular files that really lie under the root.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/temp_file.h"
#include "tools/flvserve/path_resolver.h"

namespace {

// Builds a small tree in a temporary folder for each fixture test and checks which play names the
// resolver turns into a path. SetUp puts the root one level below that folder, so that a real file
// lies just outside it with links leading there, then hands the root to the resolver the tests
// query. The root test at the end needs no tree and uses a resolver of its own.
class FlvservePath : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.ok());
        m_top = m_folder.path();
        m_root = m_top + "/root";
        ASSERT_EQ(mkdir(m_root.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((m_root + "/sub").c_str(), 0755), 0);
        Touch(m_root + "/clip.flv");
        Touch(m_root + "/sub/deep.flv");
        Touch(m_root + "/noext");
        Touch(m_top + "/secret.flv");
        ASSERT_EQ(symlink((m_top + "/secret.flv").c_str(), (m_root + "/out.flv").c_str()), 0);
        ASSERT_EQ(symlink(m_top.c_str(), (m_root + "/up").c_str()), 0);
        // A relative target is taken from the link's own folder, so this link stays under the
        // root.
        ASSERT_EQ(symlink("clip.flv", (m_root + "/alias.flv").c_str()), 0);
        std::string error;
        ASSERT_TRUE(m_resolver.SetRoot(m_root + "/", &error)) << error;
    }
    static void Touch(const std::string& path) { std::ofstream(path) << "FLV"; }

    flvtest::TempDir m_folder{"flvserve_path"};
    std::string m_top, m_root;
    flvserve::PathResolver m_resolver;
};

TEST_F(FlvservePath, OpensFilesUnderTheRootWithOrWithoutTheirExtension) {
    struct Case {
        const char* name;
        const char* file;
    } cases[] = {{"clip", "/clip.flv"},
                 {"clip.flv", "/clip.flv"},
                 {"flv:clip", "/clip.flv"},
                 {"clip?token=1", "/clip.flv"},
                 {"sub/deep", "/sub/deep.flv"},
                 {"alias", "/clip.flv"},
                 {"noext", "/noext"}};
    for (const Case& c : cases) {
        std::string path;
        EXPECT_TRUE(m_resolver.Resolve(c.name, &path)) << c.name;
        // For "alias" the expected path is the link's target, /clip.flv, not /alias.flv.
        EXPECT_EQ(path, m_resolver.root() + c.file) << c.name;
    }
}

TEST_F(FlvservePath, RefusesNamesThatLeaveTheRootOrAreNoFile) {
    const std::string absolute = m_top + "/secret.flv";
    // "sub/../clip" would end at a file under the root and is refused all the same. The length 6
    // keeps the zero byte and the x after it; without it the string would stop at "clip", which
    // resolves.
    for (const std::string& name :
         {std::string("../secret"), std::string("sub/../clip"), std::string("sub/.."), absolute,
          std::string("out"), std::string("up/secret"), std::string("sub"), std::string("missing"),
          std::string(""), std::string("flv:"), std::string("clip\\..\\x"),
          std::string("clip\0x", 6), std::string("..")}) {
        std::string path = "unchanged";
        EXPECT_FALSE(m_resolver.Resolve(name, &path)) << name;
        EXPECT_EQ(path, "unchanged");
    }
}

TEST(FlvservePathRoot, MustBeADirectory) {
    flvserve::PathResolver resolver;
    std::string error, path;
    EXPECT_FALSE(resolver.SetRoot("/nonexistent/flvserve", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(resolver.SetRoot("/etc/passwd", &error));
    // Both roots were refused, so even the name of a file in /etc must not resolve.
    EXPECT_FALSE(resolver.Resolve("passwd", &path));
}

}  // namespace
