#pragma once
// Reads a DXF file back with an independent reader (python3-ezdxf), runs its audit and returns
// the POLYLINE entities with their vertices. Tests fail when python3 with ezdxf is missing
// (python3-ezdxf is installed by scripts/setup.sh).
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ezdxfcheck {

struct Polyline {
    std::string layer;
    int flags = 0;
    std::vector<std::array<double, 3>> vertices;
};

struct ReadBack {
    bool ok = false;    // the reader ran and printed its report
    std::string output; // everything it printed (for failure messages)
    int auditErrors = -1;
    int otherEntities = 0;
    std::vector<Polyline> polylines;
};

// The interpreter that has ezdxf: Debian's python3 first (python3-ezdxf installs there), then
// whatever python3 the PATH finds. Empty when none has it.
inline const std::string& interpreter() {
    static const std::string found = [] {
        for (const char* candidate : {"/usr/bin/python3", "python3"}) {
            const std::string probe = std::string(candidate) + " -c \"import ezdxf\" >/dev/null 2>&1";
            if (std::system(probe.c_str()) == 0) return std::string(candidate);
        }
        return std::string();
    }();
    return found;
}

inline const char* kScript = R"PY(
import sys
import ezdxf
doc = ezdxf.readfile(sys.argv[1])
auditor = doc.audit()
print("errors", len(auditor.errors))
for e in doc.modelspace():
    if e.dxftype() != "POLYLINE":
        print("other", e.dxftype())
        continue
    vertices = list(e.vertices)
    print("polyline", e.dxf.layer, e.dxf.flags, len(vertices))
    for v in vertices:
        x, y, z = v.dxf.location
        print("v", repr(x), repr(y), repr(z))
)PY";

inline ReadBack readBack(const std::string& dxfPath, const std::string& scratchFolder) {
    ReadBack result;
    const std::string script = scratchFolder + "/ezdxf_readback.py";
    {
        std::ofstream out(script);
        out << kScript;
    }
    const std::string command = interpreter() + " " + script + " '" + dxfPath + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe))
        result.output += buffer;
    const int status = ::pclose(pipe);
    if (status != 0) return result;

    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string tag;
        in >> tag;
        if (tag == "errors") {
            in >> result.auditErrors;
        } else if (tag == "other") {
            ++result.otherEntities;
        } else if (tag == "polyline") {
            Polyline p;
            std::size_t count = 0;
            in >> p.layer >> p.flags >> count;
            result.polylines.push_back(p);
        } else if (tag == "v" && !result.polylines.empty()) {
            std::array<double, 3> v{};
            std::string x, y, z;
            in >> x >> y >> z;
            v = {std::strtod(x.c_str(), nullptr), std::strtod(y.c_str(), nullptr),
                 std::strtod(z.c_str(), nullptr)};
            result.polylines.back().vertices.push_back(v);
        }
    }
    result.ok = result.auditErrors >= 0;
    return result;
}

} // namespace ezdxfcheck
