// The bound of memory a render has, with the real POV-Ray: a scene that
// grows without end ends at it, and says so.
#include "preview/povray_render.hpp"

#include <gtest/gtest.h>

#include <sys/prctl.h>

namespace halvorin {
namespace {

#if HALVORIN_RENDER_TESTS

TEST(RenderBounds, AGrowingSceneEndsAtTheMemoryBound) {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const std::string scene =
        "#declare N = 0;\n#declare A = array[400000000];\n"
        "#while (N < 400000000) #declare A[N] = <N, N, N>; #declare N = N + 1; #end\nsphere { 0, 1 }\n";
    PovrayRender job(scene, RenderSettings{}, "");
    const RenderOutcome outcome = job.runToEnd();
    EXPECT_EQ(outcome.kind, RenderOutcome::Kind::Failed);
    EXPECT_EQ(outcome.message, memoryBoundMessage());
    EXPECT_LE(outcome.message.size(), 80u);
}

#endif  // HALVORIN_RENDER_TESTS

}  // namespace
}  // namespace halvorin
