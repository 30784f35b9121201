sample profile without a cache
