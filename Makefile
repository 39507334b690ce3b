# The two commands of the README. Each installs what it needs first.
.PHONY: run test build

run:
	@bash scripts/run.sh

test:
	@bash scripts/test.sh

build:
	@bash scripts/install-deps.sh
	@bash scripts/build-page.sh
	cmake --preset dev
	cmake --build --preset dev
