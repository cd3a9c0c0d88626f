"""Runs the application: python3 -m app"""


def main():
    print("Hello from app")


if __name__ == "__main__":
    main()
