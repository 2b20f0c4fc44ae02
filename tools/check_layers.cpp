// The layer check: reads every #include "..." of the product code and fails, naming the
// file and the line, on one that reaches a module its own module does not use.
//
//   check_layers LAYERS_FILE ROOT
//
// LAYERS_FILE is the tree's layers.txt (its format is described at its top); ROOT the top
// of the tree its paths start from. Exit 0 when every include keeps to the order, 1 when
// one does not, 2 when the layers file itself is wrong.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Module {
    std::string name;
    std::vector<std::string> paths;
    std::vector<std::string> uses;
    std::set<std::string> reach;  // itself and everything it uses, directly or not
};

struct Allowed {
    std::string file;
    std::string header;
    int line = 0;  // in the layers file
    bool seen = false;
};

struct Layers {
    std::vector<Module> modules;
    std::vector<Allowed> allowed;
};

bool fail_layers(const std::string& file, int line, const std::string& what) {
    std::cerr << file << ":" << line << ": " << what << "\n";
    return false;
}

bool read_layers(const std::string& file, Layers& out) {
    std::ifstream in(file);
    if (!in) {
        std::cerr << file << ": cannot be read\n";
        return false;
    }
    std::string text;
    int n = 0;
    while (std::getline(in, text)) {
        ++n;
        std::istringstream words(text);
        std::string kind;
        if (!(words >> kind) || kind[0] == '#') {
            continue;
        }
        if (kind == "module") {
            Module m;
            if (!(words >> m.name)) {
                return fail_layers(file, n, "a module needs a name");
            }
            bool after_colon = false;
            for (std::string w; words >> w;) {
                if (w == ":") {
                    after_colon = true;
                } else {
                    (after_colon ? m.uses : m.paths).push_back(w);
                }
            }
            if (m.paths.empty()) {
                return fail_layers(file, n, "module " + m.name + " owns no path");
            }
            for (const Module& other : out.modules) {
                if (other.name == m.name) {
                    return fail_layers(file, n, "module " + m.name + " is named twice");
                }
            }
            for (const std::string& u : m.uses) {
                bool known = false;
                for (const Module& other : out.modules) {
                    known = known || other.name == u;
                }
                // Uses name modules written above: the order is the file's order.
                if (!known) {
                    return fail_layers(
                        file, n,
                        "module " + m.name + " uses " + u + ", which no line above it names");
                }
            }
            out.modules.push_back(std::move(m));
        } else if (kind == "allow") {
            Allowed a;
            if (!(words >> a.file >> a.header)) {
                return fail_layers(file, n, "an allow line names a file and a header");
            }
            std::string reason;
            if (!(words >> reason)) {
                return fail_layers(file, n, "an allow line gives its reason");
            }
            a.line = n;
            out.allowed.push_back(std::move(a));
        } else if (kind == "link") {
            continue;  // for the build: a call the includes do not show
        } else {
            return fail_layers(file, n, "a line is a module, an allow, a link or a comment");
        }
    }
    for (Module& m : out.modules) {
        std::vector<std::string> todo = {m.name};
        while (!todo.empty()) {
            std::string name = todo.back();
            todo.pop_back();
            if (!m.reach.insert(name).second) {
                continue;
            }
            for (const Module& other : out.modules) {
                if (other.name == name) {
                    todo.insert(todo.end(), other.uses.begin(), other.uses.end());
                }
            }
        }
    }
    return true;
}

// The module that owns a path of the tree: the one with the longest path holding it.
const Module* owner(const Layers& layers, const std::string& path) {
    const Module* best = nullptr;
    size_t best_size = 0;
    for (const Module& m : layers.modules) {
        for (const std::string& p : m.paths) {
            bool holds = path == p || (path.size() > p.size() &&
                                       path.compare(0, p.size(), p) == 0 && path[p.size()] == '/');
            if (holds && p.size() > best_size) {
                best = &m;
                best_size = p.size();
            }
        }
    }
    return best;
}

bool is_source(const fs::path& p) {
    static const std::set<std::string> kinds = {".h", ".hpp", ".c", ".cc", ".cpp", ".inc"};
    return kinds.contains(p.extension().string());
}

// The files of the product under the modules' paths, as paths from the top of the tree.
std::set<std::string> product_files(const Layers& layers, const fs::path& root) {
    std::set<std::string> files;
    for (const Module& m : layers.modules) {
        for (const std::string& p : m.paths) {
            std::error_code ec;
            fs::path full = root / p;
            if (fs::is_regular_file(full, ec)) {
                files.insert(p);
                continue;
            }
            if (!fs::is_directory(full, ec)) {
                continue;  // a module still to come, such as one another branch adds
            }
            for (auto it = fs::recursive_directory_iterator(full, ec);
                 !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
                if (it->is_regular_file(ec) && is_source(it->path())) {
                    files.insert(it->path().lexically_relative(root).generic_string());
                }
            }
        }
    }
    return files;
}

// What an include names, as a path from the top of the tree: a name beside the including
// file when one is there, else the name as written (the tree includes from its top).
std::string resolve(const fs::path& root, const std::string& file, const std::string& name) {
    fs::path beside = fs::path(file).parent_path() / name;
    std::error_code ec;
    if (fs::is_regular_file(root / beside, ec)) {
        return beside.lexically_normal().generic_string();
    }
    return fs::path(name).lexically_normal().generic_string();
}

int check(Layers& layers, const fs::path& root, const std::string& layers_file) {
    static const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\")");
    int wrong = 0;
    for (const std::string& file : product_files(layers, root)) {
        const Module* from = owner(layers, file);
        std::ifstream in(root / file);
        std::string text;
        int n = 0;
        while (std::getline(in, text)) {
            ++n;
            std::smatch m;
            if (!std::regex_search(text, m, include)) {
                continue;
            }
            std::string header = resolve(root, file, m[1].str());
            const Module* to = owner(layers, header);
            if (to == nullptr || from->reach.contains(to->name)) {
                continue;  // outside the product (a system or generated header), or in order
            }
            bool allowed = false;
            for (Allowed& a : layers.allowed) {
                if (a.file == file && a.header == header) {
                    a.seen = allowed = true;
                }
            }
            if (!allowed) {
                std::cout << file << ":" << n << ": includes \"" << m[1].str() << "\" of module "
                          << to->name << ", which module " << from->name << " does not use\n";
                ++wrong;
            }
        }
    }
    for (const Allowed& a : layers.allowed) {
        if (!a.seen) {
            std::cout << "note: " << layers_file << ":" << a.line << " allows " << a.file
                      << " to include " << a.header
                      << ", which it no longer does: remove the line\n";
        }
    }
    return wrong;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: check_layers LAYERS_FILE ROOT\n";
        return 2;
    }
    Layers layers;
    if (!read_layers(argv[1], layers)) {
        return 2;
    }
    int wrong = check(layers, argv[2], argv[1]);
    if (wrong > 0) {
        std::cout << wrong << " include(s) run against the layers of " << argv[1] << "\n";
        return 1;
    }
    std::cout << "layers: every include keeps to the order of " << argv[1] << "\n";
    return 0;
}
