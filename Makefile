# The two commands of the README. Each installs what it needs first.
.PHONY: run test build

run:
	@bash scripts/run.sh

test:
	@bash scripts/test.sh

build:
	@bash scripts/install-deps.sh --test
	@bash scripts/build-page.sh
	cmake --preset dev -DBRISENVOLT_BUILD_TESTS=ON -DBRISENVOLT_BUILD_BENCH=ON
	cmake --build --preset dev
