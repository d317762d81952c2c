// The id word list for tests that link the identity keys in (ids are not used).
namespace velmo::wrem {
extern const char kIdWordText[];
extern const unsigned kIdWordCount;
const char kIdWordText[] = "alpha\nbeta\n";
const unsigned kIdWordCount = 2;
}  // namespace velmo::wrem
