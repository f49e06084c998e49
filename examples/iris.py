#!/usr/bin/python3
"""Ten-fold cross-validation on the iris data: ZelkClassifier under a few
metrics beside scikit-learn's KNeighborsClassifier, each in a Pipeline with
the same scaling step.

    PYTHONPATH=build/default/python /usr/bin/python3 examples/iris.py
"""
from sklearn.datasets import load_iris
from sklearn.model_selection import StratifiedKFold, cross_validate
from sklearn.neighbors import KNeighborsClassifier
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import StandardScaler

from zelk import ZelkClassifier


def main():
    X, y = load_iris(return_X_y=True)
    folds = StratifiedKFold(n_splits=10, shuffle=True, random_state=0)
    models = [
        ("zelk, euclidean", ZelkClassifier()),
        ("zelk, cityblock", ZelkClassifier(metric="cityblock")),
        ("zelk, mahalanobis", ZelkClassifier(metric="mahalanobis")),
        ("zelk, hassanat", ZelkClassifier(metric="hassanat")),
        ("knn, 5 neighbours", KNeighborsClassifier(n_neighbors=5)),
        ("knn, 15 by distance", KNeighborsClassifier(n_neighbors=15, weights="distance")),
    ]
    print("%-22s %9s %9s" % ("model", "accuracy", "log loss"))
    for name, model in models:
        scores = cross_validate(make_pipeline(StandardScaler(), model), X, y, cv=folds,
                                scoring=("accuracy", "neg_log_loss"))
        print("%-22s %9.4f %9.4f" % (name, scores["test_accuracy"].mean(),
                                     -scores["test_neg_log_loss"].mean()))


if __name__ == "__main__":
    main()
