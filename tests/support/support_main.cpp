// Intentionally empty: gtest_main provides main().
