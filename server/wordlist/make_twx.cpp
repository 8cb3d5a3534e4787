// make_twx SOURCE TARGET: writes the server's word list from a system word list of one word per
// line. Keeps the words of the letters a to z only, upper-cased, in order, each ended by CR LF.
// The target is written beside itself first and renamed, so a failed run leaves no half file.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_twx SOURCE TARGET\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "make_twx: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string source((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());

    std::string out;
    std::size_t words = 0;
    std::size_t start = 0;
    while (start < source.size()) {
        std::size_t end = source.find('\n', start);
        if (end == std::string::npos)
            end = source.size();
        std::string line = source.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        bool plain = !line.empty();
        for (char c : line)
            plain = plain && c >= 'a' && c <= 'z';
        if (!plain)
            continue;
        for (char& c : line)
            c = static_cast<char>(c - 'a' + 'A');
        out += line;
        out += "\r\n";
        ++words;
    }
    if (words == 0) {
        std::fprintf(stderr, "make_twx: no words in %s\n", argv[1]);
        return 1;
    }

    const std::string target = argv[2];
    const std::string temporary = target + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(out.data(), static_cast<std::streamsize>(out.size()));
        file.close();
        if (!file) {
            std::fprintf(stderr, "make_twx: cannot write %s\n", temporary.c_str());
            std::remove(temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        std::fprintf(stderr, "make_twx: cannot replace %s\n", target.c_str());
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
