// The layer check run on scratch trees: an include that runs up the order fails it, named
// by file and line; what the order and the allow-list permit passes; and the tree's own
// layers file holds the platform's order as it is written down.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

using test_support::TempDir;

struct CheckRun {
    int status = -1;
    std::string out;
};

CheckRun run(const std::string& command) {
    CheckRun r;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) {
        return r;
    }
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) {
        r.out.append(buf, n);
    }
    int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

CheckRun check(const TempDir& tree) {
    return run(std::string(CHECK_LAYERS_EXE) + " '" + (tree / "layers.txt").string() + "' '" +
               tree.path().string() + "'");
}

// Three layers and a module beside the middle one, each with a header and a source.
void write_tree(const TempDir& tree, const std::string& extra_lines = "") {
    tree.file("layers.txt",
              "# scratch\n"
              "module low   lib/low\n"
              "module mid   lib/mid lib/low/shared.h : low\n"
              "module side  lib/side : low\n"
              "module top   app : mid side\n" +
                  extra_lines);
    tree.file("lib/low/low.h", "#pragma once\n");
    tree.file("lib/low/shared.h", "#pragma once\n#include \"lib/low/low.h\"\n");
    tree.file("lib/low/low.cpp", "#include \"lib/low/low.h\"\n#include <vector>\n");
    tree.file("lib/mid/mid.h", "#pragma once\n#include \"lib/low/low.h\"\n");
    tree.file("lib/mid/mid.cpp", "#include \"mid.h\"\n#include \"lib/low/shared.h\"\n");
    tree.file("lib/side/side.cpp", "#include \"lib/low/low.h\"\n#include \"gen/made.h\"\n");
    tree.file("app/main.cpp",
              "#include \"lib/mid/mid.h\"\n#include \"lib/side/side.cpp\"\nint main() {}\n");
}

TEST(LayerCheck, PassesATreeThatKeepsToItsOrder) {
    TempDir tree;
    write_tree(tree);
    CheckRun r = check(tree);
    EXPECT_EQ(r.status, 0) << r.out;
}

struct Planted {
    const char* file;
    const char* line;
    const char* named;  // what the report must say
};

// Upward, sideways, through a file the module owns only by its path, and by a name
// beside the including file: each is named by file and line.
TEST(LayerCheck, FailsOnAPlantedIncludeAgainstTheOrderNamingFileAndLine) {
    const Planted cases[] = {
        {"lib/low/low.cpp", "#include \"lib/mid/mid.h\"",
         "lib/low/low.cpp:3: includes \"lib/mid/mid.h\" of module mid, which module low"},
        {"lib/mid/mid.cpp", "  #  include \"lib/side/side.cpp\"", "lib/mid/mid.cpp:3:"},
        {"lib/low/low.cpp", "#include \"shared.h\"", "lib/low/low.cpp:3: includes \"shared.h\""},
        {"lib/side/side.cpp", "#include \"../mid/mid.h\"", "lib/side/side.cpp:3:"},
    };
    for (const Planted& c : cases) {
        TempDir tree;
        write_tree(tree);
        std::string text = test_support::read_file(tree / c.file);
        tree.file(c.file, text + c.line + "\n");
        CheckRun r = check(tree);
        EXPECT_EQ(r.status, 1) << c.file << " " << c.line << "\n" << r.out;
        EXPECT_NE(r.out.find(c.named), std::string::npos) << r.out;
        EXPECT_NE(
            r.out.find("1 include(s) run against the layers of " + (tree / "layers.txt").string()),
            std::string::npos)
            << r.out;
    }
}

TEST(LayerCheck, AcceptsAnIncludeTheAllowListNamesAndNotesOneThatIsGone) {
    TempDir tree;
    write_tree(tree,
               "allow lib/low/low.cpp lib/mid/mid.h  waits for the mid layer to split\n"
               "allow lib/side/side.cpp lib/mid/mid.h  no longer included\n");
    tree.file("lib/low/low.cpp", "#include \"lib/low/low.h\"\n#include \"lib/mid/mid.h\"\n");
    CheckRun r = check(tree);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("allows lib/side/side.cpp to include lib/mid/mid.h, which it no longer"),
              std::string::npos)
        << r.out;
}

TEST(LayerCheck, RefusesALayersFileThatIsWrong) {
    const char* wrong[] = {
        "module up lib/up : nosuch\n",         // uses a module not written above it
        "module empty : low\n",                // owns no path
        "module low lib/again\n",              // a name twice
        "allow app/main.cpp lib/low/low.h\n",  // an allowance with no reason
        "modul x y\n",
    };
    for (const char* line : wrong) {
        TempDir tree;
        write_tree(tree, line);
        CheckRun r = check(tree);
        EXPECT_EQ(r.status, 2) << line << r.out;
        EXPECT_NE(r.out.find("layers.txt:6:"), std::string::npos) << line << r.out;
    }
}

TEST(LayerCheck, WithoutItsTwoArgumentsSaysHowToCallIt) {
    CheckRun r = run(CHECK_LAYERS_EXE);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("usage: check_layers LAYERS_FILE ROOT"), std::string::npos) << r.out;
}

}  // namespace
