// The target that compiles a precompiled header set; other targets reuse what it makes.
