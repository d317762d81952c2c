// The id word list for the fuzz targets that link the identity keys in (they
// never show an id).
namespace velmo::wrem {
extern const char kIdWordText[];
extern const unsigned kIdWordCount;
const char kIdWordText[] = "alpha\nbeta\n";
const unsigned kIdWordCount = 2;
}  // namespace velmo::wrem
